import QtQuick 2.12

// A text button of the confirmation cards ("Cancel", "Sure"): no fill until hovered.
ActionButton {
    height: 25
    radius: Theme.radiusCard
    fill: Theme.transparent
    hoverEnabled: true
    hoverFill: Theme.cardHover
    textColor: Theme.cardAction
    fontSize: Theme.fontMedium
}
