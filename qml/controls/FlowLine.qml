import QtQuick 2.12

// The joint between two stages of the flow banner: a thin line ending in an arrow, 10 px shorter than its slot.
Item {
    height: 30

    Rectangle {
        id: line
        anchors.verticalCenter: parent.verticalCenter
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 10
        height: 1
        color: Theme.accent
    }
    Image {
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: line.right
        source: "qrc:/image/arrowRightBlue.png"
    }
}
