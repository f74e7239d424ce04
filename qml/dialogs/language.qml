import QtQuick 2.12
import Qt.Contro 1.0

// Switches the interface between English and Chinese Traditional; the live texts follow at once.
DialogOverlay {
    id: languageOverlay
    objectName: "languageDialog"
    width: contentPanel.width
    height: contentPanel.height

    function choose(chinese) {
        mainWindow.languager = chinese
        Contro.changeLanguage(chinese ? 1 : 0)
        loaderId.source = ""
    }

    // Enter confirms the language already chosen, as a click on its row does.
    onAccepted: choose(mainWindow.languager)
    // A click outside the card closes the dialog.
    onOutsideClicked: loaderId.source = ""

    Rectangle {
        id: card
        objectName: "languageCard"
        width: 380
        height: 160
        radius: Theme.radiusField
        anchors.centerIn: parent
        color: Theme.panel
        clip: true

        // Clicks on the card itself stay in the card.
        MouseArea {
            anchors.fill: parent
        }

        Rectangle {
            width: parent.width
            height: 40
            radius: Theme.radiusField
            color: Theme.white
            Image {
                x: 15
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 15
                source: "qrc:/image/personalCenter_logo.png"
            }
            Text {
                x: 60
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Language") + Contro.emptyString
                font.pixelSize: Theme.fontSmall
                color: Theme.ink
            }
            Image {
                objectName: "languageCloseButton"
                anchors.right: parent.right
                anchors.rightMargin: 15
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                source: "qrc:/image/close.png"
                KeyFocus {
                    name: qsTr("Close") + Contro.emptyString
                    onActivated: loaderId.source = ""
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: loaderId.source = ""
                }
            }
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 50
            width: parent.width - 45
            height: 90
            color: Theme.white

            Column {
                anchors.fill: parent
                Repeater {
                    model: [
                        { "name": "englishRow", "label": qsTr("English ") + Contro.emptyString, "chinese": false },
                        { "name": "chineseRow", "label": qsTr("中文繁體") + Contro.emptyString, "chinese": true }
                    ]
                    delegate: Rectangle {
                        readonly property bool chosen: mainWindow.languager === modelData.chinese
                        objectName: modelData.name
                        width: parent.width
                        height: 45
                        color: rowArea.containsMouse ? Theme.hover : Theme.white
                        KeyRadio {
                            objectName: modelData.name + "Key"
                            name: modelData.label.trim()
                            checked: parent.chosen
                            ringMargin: -2
                            ringRadius: 3
                            onActivated: languageOverlay.choose(modelData.chinese)
                        }
                        Text {
                            x: 20
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            font.pixelSize: Theme.fontSmall
                            color: parent.chosen ? Theme.accent : Theme.ink
                        }
                        Image {
                            anchors.right: parent.right
                            anchors.rightMargin: 20
                            anchors.verticalCenter: parent.verticalCenter
                            width: 15
                            height: 15
                            source: parent.chosen ? "qrc:/image/language_sel.png" : "qrc:/image/language_nor.png"
                        }
                        MouseArea {
                            id: rowArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: languageOverlay.choose(modelData.chinese)
                        }
                    }
                }
            }
        }
    }
}
