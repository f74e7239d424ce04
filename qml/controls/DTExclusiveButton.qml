import QtQuick 2.12

// Toggle button that works as a tab: pressing checks it; its group unchecks the others. From the keyboard and
// for screen readers it is a page tab: Tab stops on it, Space or Enter checks it.
Rectangle {
    id: root

    property bool checked: false
    property bool base: false
    property DTExclusiveGroup exclusiveGroup: null
    // The group this button is bound to, so that it leaves it for a new one or when destroyed.
    property DTExclusiveGroup boundGroup: null
    property alias text: label.text
    property alias textColor: label.color
    property string checkColor: Theme.white
    property string checkTextColor: Theme.ink
    property string checkbordColor: Theme.line
    property string checkTextColor2: Theme.slate

    implicitWidth: 100
    implicitHeight: 65
    color: checked ? checkTextColor2 : Theme.transparent
    border.width: checked ? 0 : 1
    border.color: checkbordColor

    function bindToGroup() {
        if (boundGroup === exclusiveGroup)
            return
        if (boundGroup)
            boundGroup.unbindCheckable(root)
        boundGroup = exclusiveGroup
        if (boundGroup)
            boundGroup.bindCheckable(root)
    }

    onExclusiveGroupChanged: bindToGroup()
    // A group given at creation may be set before the change handler is connected.
    Component.onCompleted: bindToGroup()
    Component.onDestruction: {
        if (boundGroup)
            boundGroup.unbindCheckable(root)
    }

    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: Theme.fontSmall
        color: root.checked ? root.checkColor : root.checkTextColor
    }

    Rectangle {
        objectName: "exclusiveUnderline"
        visible: root.base && root.checked
        width: root.width
        height: 2
        anchors.top: parent.bottom
        color: Theme.accent
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onPressed: root.checked = true
    }

    KeyTab {
        name: root.text
        checked: root.checked
        onActivated: root.checked = true
    }
}
