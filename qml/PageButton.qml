import QtQuick 2.12

// Filled, rounded action button of the secondary pages ("Save", "Copy", "Open Link").
Rectangle {
    id: button

    property alias text: label.text
    signal clicked

    width: 100
    height: 35
    radius: Theme.radiusButton
    color: mouse.pressed ? Qt.darker(Theme.accent, 1.15) : (mouse.containsMouse ? Qt.lighter(Theme.accent, 1.08) : Theme.accent)

    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: Theme.fontSmall
        color: Theme.white
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
