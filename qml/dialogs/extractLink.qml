import QtQuick 2.12
import Qt.Contro 1.0
import Qt.Clipboard 1.0

// Shows the local address that extracts one port's proxy line. The overlay takes no clicks of its own, so the
// page beneath stays usable around the card.
DialogOverlay {
    id: extractOverlay
    objectName: "extractLinkDialog"
    interactive: false
    width: contentPanel.width
    height: contentPanel.height

    function copyLink() {
        toast.show(true, qsTr("Copy success!") + Contro.emptyString)
        clipboard.setText(extractOverlay.link)
    }
    // Enter copies the link, the card's first action.
    onAccepted: copyLink()

    readonly property string link: "http://" + Contro.getAllLocalIp() + ":" + Contro.getportNumber()
                                    + "/extract?index=" + mainWindow.indexNumberEnd

    Clipboard {
        id: clipboard
    }

    Rectangle {
        id: card
        width: 780
        height: 150
        radius: Theme.radiusDialog
        anchors.centerIn: parent
        color: Theme.white

        Image {
            objectName: "extractCloseButton"
            anchors.top: parent.top
            anchors.topMargin: 15
            anchors.right: parent.right
            anchors.rightMargin: 18
            width: 14
            height: 14
            source: "qrc:/image/close.png"
            KeyFocus {
                name: qsTr("Close") + Contro.emptyString
                onActivated: loaderId.source = ""
            }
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
            font.pixelSize: Theme.fontMedium
            color: Theme.ink
        }
        Rectangle {
            y: 45
            width: parent.width
            height: 1
            color: Theme.line
        }
        Text {
            x: 30
            y: 80
            text: qsTr("Extract Link") + Contro.emptyString
            font.pixelSize: Theme.fontBody
            color: Theme.ink
        }
        Rectangle {
            id: linkFrame
            x: 110
            y: 75
            width: 450
            height: 35
            radius: Theme.radiusMedium
            border.color: Theme.line
            border.width: 1
            TextInput {
                objectName: "extractLinkField"
                activeFocusOnTab: true
                Accessible.name: qsTr("Extract Link") + Contro.emptyString
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                verticalAlignment: TextInput.AlignVCenter
                font.pixelSize: Theme.fontSmall
                color: Theme.ink
                readOnly: true
                selectByMouse: true
                clip: true
                text: extractOverlay.link
            }
        }
        ActionButton {
            objectName: "copyLinkButton"
            x: linkFrame.x + linkFrame.width + 15
            y: 78
            width: 80
            height: 30
            radius: Theme.radiusPill
            text: qsTr("Copy Link") + Contro.emptyString
            onClicked: extractOverlay.copyLink()
        }
        ActionButton {
            objectName: "openLinkButton"
            x: linkFrame.x + linkFrame.width + 105
            y: 78
            width: 80
            height: 30
            radius: Theme.radiusPill
            fill: Theme.white
            border.color: Theme.accent
            border.width: 1
            text: qsTr("Open Link") + Contro.emptyString
            textColor: Theme.accent
            onClicked: Contro.jumpUrl(extractOverlay.link)
        }
    }

    Toast {
        id: toast
        objectName: "extractToast"
        textObjectName: "extractToastText"
        color: Theme.slate
        anchors.centerIn: parent
        z: 10
    }
}
