import QtQuick 2.12
import Qt.Contro 1.0
import Qt.Clipboard 1.0

// Shows the local address that extracts one port's proxy line. The overlay takes no clicks of its own, so the
// page beneath stays usable around the card.
Rectangle {
    id: extractOverlay
    objectName: "extractLinkDialog"
    width: contentPanel.width
    height: contentPanel.height
    color: Qt.rgba(0, 0, 0, 100 / 255)

    readonly property string link: "http://" + Contro.getAllLocalIp() + ":" + Contro.getportNumber()
                                    + "/extract?index=" + mainWindow.indexNumberEnd

    Clipboard {
        id: clipboard
    }

    Rectangle {
        id: card
        width: 780
        height: 150
        radius: 14
        anchors.centerIn: parent
        color: "white"

        Image {
            objectName: "extractCloseButton"
            anchors.top: parent.top
            anchors.topMargin: 15
            anchors.right: parent.right
            anchors.rightMargin: 18
            width: 14
            height: 14
            source: "qrc:/image/close.png"
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                cursorShape: Qt.PointingHandCursor
                onClicked: loaderId.source = ""
            }
        }
        Text {
            x: 25
            y: 12
            text: qsTr("Extract Link") + Contro.emptyString
            font.pixelSize: 14
            color: "#2a2b32"
        }
        Rectangle {
            y: 45
            width: parent.width
            height: 1
            color: "#e2e6ef"
        }
        Text {
            x: 30
            y: 80
            text: qsTr("Extract Link") + Contro.emptyString
            font.pixelSize: 13
            color: "#2a2b32"
        }
        Rectangle {
            id: linkFrame
            x: 110
            y: 75
            width: 450
            height: 35
            radius: 6
            border.color: "#e2e6ef"
            border.width: 1
            TextInput {
                objectName: "extractLinkField"
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                verticalAlignment: TextInput.AlignVCenter
                font.pixelSize: 12
                color: "#2a2b32"
                readOnly: true
                selectByMouse: true
                clip: true
                text: extractOverlay.link
            }
        }
        Rectangle {
            objectName: "copyLinkButton"
            x: linkFrame.x + linkFrame.width + 15
            y: 78
            width: 80
            height: 30
            radius: 15
            color: "#4164f6"
            Text {
                anchors.centerIn: parent
                text: qsTr("Copy Link") + Contro.emptyString
                font.pixelSize: 12
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    toastText.text = qsTr("Copy success!") + Contro.emptyString
                    toastAnimation.restart()
                    clipboard.setText(extractOverlay.link)
                }
            }
        }
        Rectangle {
            objectName: "openLinkButton"
            x: linkFrame.x + linkFrame.width + 105
            y: 78
            width: 80
            height: 30
            radius: 15
            color: "white"
            border.color: "#4164f6"
            border.width: 1
            Text {
                anchors.centerIn: parent
                text: qsTr("Open Link") + Contro.emptyString
                font.pixelSize: 12
                color: "#4164f6"
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: Contro.jumpUrl(extractOverlay.link)
            }
        }
    }

    Rectangle {
        id: toast
        objectName: "extractToast"
        width: 180
        height: 140
        radius: 10
        color: "#6d7c90"
        anchors.centerIn: parent
        opacity: 0
        z: 10
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 30
            source: "qrc:/image/true.png"
        }
        Text {
            id: toastText
            objectName: "extractToastText"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 30
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 20
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "white"
            font.pixelSize: 14
        }
        SequentialAnimation {
            id: toastAnimation
            PropertyAction {
                target: toast
                property: "opacity"
                value: 1
            }
            PauseAnimation {
                duration: 3000
            }
            NumberAnimation {
                target: toast
                property: "opacity"
                to: 0
                duration: 500
            }
        }
    }
}
