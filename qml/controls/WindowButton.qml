import QtQuick 2.12

// A 30 × 30 button of the title bar: an icon on a background that shows while hovered.
ActionButton {
    property color hoverColor: Theme.windowHover

    width: 30
    height: 30
    fill: Theme.transparent
    hoverEnabled: true
    hoverFill: hoverColor
    cursorShape: Qt.ArrowCursor
}
