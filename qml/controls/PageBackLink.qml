import QtQuick 2.12
import Qt.Contro 1.0

// The "Back" link at the top left of a secondary page.
Item {
    id: link

    signal clicked

    width: row.width
    height: 16

    Row {
        id: row
        spacing: 6
        anchors.verticalCenter: parent.verticalCenter

        Image {
            width: 16
            height: 10
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/image/back.png"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Back") + Contro.emptyString
            font.pixelSize: Theme.fontSmall
            color: Theme.slate
        }
    }
    KeyFocus {
        name: qsTr("Back") + Contro.emptyString
        ringMargin: 3
        onActivated: link.clicked()
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
