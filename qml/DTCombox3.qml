import QtQuick 2.12
import QtQuick.Controls 2.12

// Drop-down field that can also be typed into.
Control {
    id: root

    property string bgColor: Theme.comboFill
    property string fillColor: Theme.white
    property string boderColor: Theme.lineSoft
    property string selectFillColor: Theme.fillBlue
    property string placeholderText: "random"
    property string textColor: Theme.inkSoft
    property string hoverColor: Theme.inkSoft
    property string indicatorImgSource: "qrc:/image/indicatorArrow.png"
    // Looked up on the main window; absent in isolation, which counts as false.
    property string textColor2: (typeof modifyConfiguration !== "undefined" && modifyConfiguration)
                                || !popupHeightEnd ? Theme.inkSoft : Theme.mist
    property int elideWhite: 170
    property int elideWhite1: 150
    property alias model: listView.model
    property alias popup: popup
    property alias currentText: field.text
    property bool popupHeightEnd: true
    property var popupHeight: popupHeightEnd ? 170 : Math.min(listView.count * 40, 200)
    property bool editEnbale: true

    signal comboxTextChanged(var text)
    signal selected(var text)
    // The position of the entry chosen, so that users map it to a value of their own instead of reading the
    // (translated) text.
    signal chosen(int index)

    // Choosing: close, announce the choice, then change the text (the order users rely on).
    function choose(text, index) {
        popup.close()
        root.selected(text)
        root.chosen(index)
        field.text = text
    }

    implicitWidth: 192
    implicitHeight: 30
    padding: 0

    background: Rectangle {
        color: Theme.transparent
        border.width: 1
        border.color: root.boderColor
        radius: Theme.radiusSmall
    }

    contentItem: Item {
        TextInput {
            id: field
            objectName: "comboField"
            x: 9
            width: root.width - root.height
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
            width: root.elideWhite1
            height: root.height
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Theme.fontSmall
            color: root.textColor2
            text: root.placeholderText
            elide: Text.ElideRight
            visible: field.text.length === 0 && !root.activeFocus && !field.activeFocus
        }

        MouseArea {
            id: arrowArea
            objectName: "comboArrow"
            width: root.editEnbale ? root.width / 2 : root.width
            height: root.height
            anchors.right: parent.right
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                if (popup.opened)
                    popup.close()
                popup.open()
                root.forceActiveFocus()
            }

            Image {
                width: root.height - 4
                height: width
                anchors.right: parent.right
                anchors.rightMargin: 2
                anchors.verticalCenter: parent.verticalCenter
                source: root.indicatorImgSource
                fillMode: Image.PreserveAspectFit
                rotation: popup.opened ? 180 : 0
            }
        }
    }

    Popup {
        id: popup
        objectName: "comboPopup"
        y: root.height + 5
        width: root.width
        height: root.popupHeight
        padding: 0

        background: Item {
            Rectangle {
                id: backing
                anchors.fill: parent
                color: Theme.comboFill
            }
            // The window's shadow image: a live blur held render buffers and shaders of its own.
            BorderImage {
                anchors.fill: backing
                anchors.margins: -7.5
                source: "qrc:/image/windowShadow.png"
                border.left: 16
                border.top: 16
                border.right: 16
                border.bottom: 16
            }
            Rectangle {
                anchors.fill: parent
                color: root.fillColor
            }
        }

        contentItem: ListView {
            id: listView
            objectName: "comboList"
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}

            delegate: Rectangle {
                id: entry
                objectName: "comboEntry_" + index
                width: listView.width
                height: 32
                color: entryArea.containsMouse ? root.selectFillColor : root.bgColor

                Text {
                    x: 16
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
                    onClicked: root.choose(modelData, index)
                }
            }
        }
    }
}
