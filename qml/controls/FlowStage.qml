import QtQuick 2.12

// One labelled stage of the flow banner: outlined, or filled for the stage this program plays.
Rectangle {
    id: stage
    property string label
    property bool filled: false
    property url iconSource

    height: 30
    radius: Theme.radiusPill
    color: filled ? Theme.accent : Theme.white
    border.color: filled ? Theme.accent : Theme.line
    border.width: 1

    Row {
        anchors.centerIn: parent
        spacing: 4
        Image {
            anchors.verticalCenter: parent.verticalCenter
            visible: stage.iconSource != ""
            source: stage.iconSource
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: stage.label
            font.pixelSize: Theme.fontSmall
            color: stage.filled ? Theme.white : Theme.ink
        }
    }
}
