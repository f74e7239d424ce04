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
    property string checkColor: "#ffffff"
    property string checkTextColor: "#2a2b32"
    property string checkbordColor: "#e2e6ef"
    property string checkTextColor2: "#6d7c90"

    implicitWidth: 100
    implicitHeight: 65
    color: checked ? checkTextColor2 : "transparent"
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
        font.pixelSize: 12
        color: root.checked ? root.checkColor : root.checkTextColor
    }

    Rectangle {
        objectName: "exclusiveUnderline"
        visible: root.base && root.checked
        width: root.width
        height: 2
        anchors.top: parent.bottom
        color: "#4164f6"
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onPressed: root.checked = true
    }
}
