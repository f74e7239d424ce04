import QtQuick 2.12
import QtQuick.Controls 2.12
import Qt.Contro 1.0

// Country field with round flags; choosing a country loads its states and cities.
Control {
    id: root

    property string bgColor: Theme.white
    property string fillColor: Theme.white
    property string selectFillColor: Theme.fillBlue
    property string placeholderText: "random"
    property string textColor: Theme.inkSoft
    property string textBtnColor21: Theme.inkSoft
    property string hoverColor: Theme.inkSoft
    property int elideWhite: 150
    property var popupHeight: 200
    property alias model: listView.model
    property alias popup: popup
    property alias currentText: field.text
    property bool editEnbale: true

    signal comboxTextChanged(var text)
    signal selected(var text)

    // The code between the first "[" and the next "]", or "" for an entry without brackets.
    function codeOf(text) {
        var m = /\[(.*?)\]/.exec(String(text))
        return m ? m[1] : ""
    }

    function choose(text) {
        popup.close()
        root.selected(text)
        var code = codeOf(text)
        field.text = code
        // "Random" stands for no preference and an entry without a code names nothing to load.
        if (code !== "Random" && code !== "")
            Contro.getAreaList(code)
    }

    implicitWidth: 192
    implicitHeight: 30
    padding: 0

    background: Rectangle {
        color: root.bgColor
        border.width: 1
        border.color: Theme.line
        radius: Theme.radiusSmall
    }

    contentItem: Item {
        TextInput {
            id: field
            objectName: "comboField"
            x: 9
            width: root.width - root.height - 9
            height: root.height
            verticalAlignment: TextInput.AlignVCenter
            font.pixelSize: Theme.fontSmall
            color: root.textColor
            clip: true
            selectByMouse: true
            selectionColor: Theme.selection
            enabled: root.editEnbale
            onTextChanged: root.comboxTextChanged(text)
        }

        Text {
            objectName: "comboPlaceholder"
            x: 9
            width: root.width - root.height - 9
            height: root.height
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Theme.fontSmall
            color: root.textBtnColor21
            text: root.placeholderText
            visible: field.text.length === 0 && !root.activeFocus && !field.activeFocus
        }

        Rectangle {
            id: arrowBox
            width: root.height - 4
            height: width
            anchors.right: parent.right
            anchors.rightMargin: 2
            anchors.verticalCenter: parent.verticalCenter
            color: root.bgColor
            radius: Theme.radiusSmall

            Image {
                anchors.fill: parent
                source: "qrc:/image/indicatorArrow.png"
                fillMode: Image.PreserveAspectFit
                rotation: popup.opened ? 180 : 0
            }

            MouseArea {
                objectName: "comboArrow"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (popup.opened)
                        popup.close()
                    popup.open()
                    root.forceActiveFocus()
                }
            }
        }
    }

    Popup {
        id: popup
        objectName: "comboPopup"
        y: root.height + 5
        width: root.width
        height: root.popupHeight
        padding: 1

        background: Item {
            Rectangle {
                id: backing
                anchors.fill: parent
                color: root.fillColor
            }
            // A nine-patch of the glow: a live blur held render buffers and shaders of its own.
            BorderImage {
                anchors.fill: backing
                anchors.margins: -7.5
                source: "qrc:/image/popupGlow.png"
                border.left: 16
                border.top: 16
                border.right: 16
                border.bottom: 16
            }
            Rectangle {
                anchors.fill: parent
                color: root.fillColor
                border.width: 1
                border.color: Theme.line
            }
        }

        contentItem: ListView {
            id: listView
            objectName: "comboList"
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}

            delegate: Rectangle {
                objectName: "comboEntry_" + index
                width: listView.width
                height: 32
                color: entryArea.containsMouse ? root.selectFillColor : root.fillColor

                PortRoundImage {
                    x: 5
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    source: Contro.getCountryImageUrl(modelData)
                }

                Text {
                    x: 40
                    width: root.elideWhite
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.fontMedium
                    font.bold: entryArea.containsMouse
                    color: entryArea.containsMouse ? root.hoverColor : root.textColor
                    text: modelData
                    elide: Text.ElideRight
                }

                MouseArea {
                    id: entryArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.choose(modelData)
                }
            }
        }
    }
}
