import QtQuick 2.12

// Filled, rounded action button of the secondary pages ("Save", "Copy", "Open Link").
ActionButton {
    width: 100
    height: 35
    radius: Theme.radiusButton
    hoverEnabled: true
    hoverFill: Qt.lighter(Theme.accent, 1.08)
    pressedFill: Qt.darker(Theme.accent, 1.15)
}
