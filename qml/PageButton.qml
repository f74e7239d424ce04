import QtQuick 2.12

// Filled, rounded action button of the secondary pages ("Save", "Copy", "Open Link").
Rectangle {
    id: button

    property alias text: label.text
    signal clicked

    width: 100
    height: 35
    radius: 20
    color: mouse.pressed ? Qt.darker("#4164f6", 1.15) : (mouse.containsMouse ? Qt.lighter("#4164f6", 1.08) : "#4164f6")

    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: 12
        color: "white"
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
