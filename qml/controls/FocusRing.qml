import QtQuick 2.12

// The ring of a key control (KeyFocus and its kin), shown while the keyboard gave it the focus (Tab,
// Shift+Tab). A click never shows it, so nothing changes for mouse users.
Rectangle {
    // The key control is the ring's parent; the control that shows on screen holds that one.
    readonly property Item host: parent ? parent.parent : null
    property real margin: 4
    property color ringColor: Theme.accent

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -margin
    radius: host && host.radius !== undefined && host.radius > 0 ? host.radius + margin : 3
    color: Theme.transparent
    border.width: 2
    border.color: ringColor
    visible: parent ? parent.visualFocus : false
}
