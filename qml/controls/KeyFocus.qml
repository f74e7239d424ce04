import QtQuick 2.12
import QtQuick.Controls 2.12

// Makes a mouse-driven control reachable from the keyboard and names it for screen readers: Tab stops on it,
// Space, Enter and the reader's press action activate it, and a ring shows while it holds focus that the
// keyboard gave (Tab, Shift+Tab). A click never shows the ring, so nothing changes for mouse users.
// Put it inside the control; it lies beneath the control's own mouse area and takes no clicks.
AbstractButton {
    id: target

    property string name
    property color ringColor: Theme.accent
    property real ringRadius: parent && parent.radius !== undefined && parent.radius > 0 ? parent.radius + ringMargin : 3
    property real ringMargin: 4
    signal activated

    anchors.fill: parent
    z: -1
    focusPolicy: Qt.TabFocus
    hoverEnabled: false
    padding: 0
    text: name
    background: Item {}
    contentItem: Item {}

    // Read as a button: Qt's controls report their own role whatever QML sets. The check boxes, tabs and radio
    // rows among them tell their state through Accessible.checkable and Accessible.checked.
    Accessible.name: name
    Accessible.onPressAction: target.activated()
    Accessible.onToggleAction: target.activated()

    onClicked: target.activated()
    Keys.onReturnPressed: target.activated()
    Keys.onEnterPressed: target.activated()

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -target.ringMargin
        radius: target.ringRadius
        color: Theme.transparent
        border.width: 2
        border.color: target.ringColor
        visible: target.visualFocus
    }
}
