import QtQuick 2.12
import QtQuick.Controls 2.12

// Makes a mouse-driven control reachable from the keyboard and names it for screen readers: Tab stops on it,
// Space, Enter and the reader's press action activate it, and a ring shows while it holds focus that the
// keyboard gave (Tab, Shift+Tab). A click never shows the ring, so nothing changes for mouse users.
// Put it inside the control; it lies beneath the control's own mouse area and takes no clicks.
// Screen readers hear a button: Qt's controls report the role of their own type whatever QML sets, so check
// boxes, tabs, radio rows and menu entries use KeyCheckBox, KeyTab, KeyRadio and KeyMenuEntry instead.
AbstractButton {
    id: target

    property string name
    property alias ringColor: ring.ringColor
    property alias ringRadius: ring.radius
    property alias ringMargin: ring.margin
    signal activated

    anchors.fill: parent
    z: -1
    focusPolicy: Qt.TabFocus
    hoverEnabled: false
    padding: 0
    text: name
    background: Item {}
    contentItem: Item {}

    Accessible.name: name
    Accessible.onPressAction: target.activated()
    Accessible.onToggleAction: target.activated()

    onClicked: target.activated()
    Keys.onReturnPressed: target.activated()
    Keys.onEnterPressed: target.activated()

    FocusRing {
        id: ring
    }
}
