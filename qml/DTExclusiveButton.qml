import QtQuick 2.12
import QtQuick.Controls 1.4

// Toggle button that works as a tab: pressing checks it; its group unchecks the others.
Rectangle {
    id: root

    property bool checked: false
    property bool base: false
    property ExclusiveGroup exclusiveGroup: null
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

    onExclusiveGroupChanged: {
        if (exclusiveGroup)
            exclusiveGroup.bindCheckable(root)
    }
    // A group given at creation may be set before the change handler is connected.
    Component.onCompleted: {
        if (exclusiveGroup)
            exclusiveGroup.bindCheckable(root)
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
}
