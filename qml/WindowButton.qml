import QtQuick 2.12

// A 30 × 30 button of the title bar: an icon on a background that shows while hovered.
Rectangle {
    id: button
    property color hoverColor: Theme.windowHover
    property url iconSource
    signal clicked

    width: 30
    height: 30
    color: mouseArea.containsMouse ? hoverColor : Theme.transparent

    Image {
        anchors.centerIn: parent
        source: button.iconSource
    }
    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
