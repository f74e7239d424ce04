import QtQuick 2.12
import QtQuick.Controls 2.12
import Qt.Contro 1.0

// Country field with round flags; choosing a country loads its states and cities. A plain item rather than a
// Control: Qt reports a Control's accessible role from its type, and screen readers are to hear a combo box.
Item {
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
    // The name read out for the field (its label); the shown text otherwise.
    property string accessibleName: ""
    // The entry the keyboard points at while the popup is open, -1 for none.
    property int highlighted: -1
    // The text was just set by choosing an entry: that is not typing.
    property bool choosing: false
    // The list holds what the typed text found rather than every entry.
    property bool filtered: false

    signal comboxTextChanged(var text)
    signal selected(var text)

    // The code between the first "[" and the next "]", or "" for an entry without brackets.
    function codeOf(text) {
        var m = /\[(.*?)\]/.exec(String(text))
        return m ? m[1] : ""
    }

    // Looked up on the main window; absent in isolation, which counts as English.
    readonly property bool chinese: typeof mainWindow !== "undefined" && mainWindow.languager

    // An entry as the list shows it: in the Chinese interface with the country's Chinese name where it has one.
    // The entry itself, which choosing reads, stays as the catalogue gives it.
    function shownText(entry) {
        var code = codeOf(entry)
        var name = chinese && code !== "" && code !== "Random" ? Contro.chineseCountryName(code) : ""
        return name !== "" ? "[" + code + "] " + name : entry
    }

    function choose(text) {
        popup.close()
        root.selected(text)
        var code = codeOf(text)
        choosing = true
        field.text = code
        choosing = false
        // The next opening offers every country again.
        if (filtered) {
            filtered = false
            listView.model = Contro.searchCountryNameList("")
        }
        // "Random" stands for no preference and an entry without a code names nothing to load.
        if (code !== "Random" && code !== "")
            Contro.getAreaList(code)
    }

    // Opens the list as it stands: what the typed text found, else every entry.
    function openPopup() {
        highlighted = -1
        if (!popup.opened)
            popup.open()
        field.forceActiveFocus()
    }

    function moveHighlight(step) {
        if (listView.count === 0)
            return
        highlighted = Math.max(0, Math.min(listView.count - 1, highlighted + step))
        listView.positionViewAtIndex(highlighted, ListView.Contain)
    }

    // Down (or F4) opens the list; in the open list Up and Down move, Enter chooses and Escape closes.
    function handleKey(event) {
        var opened = popup.opened
        switch (event.key) {
        case Qt.Key_Down:
        case Qt.Key_Up:
            if (!opened)
                openPopup()
            else if (!(event.modifiers & Qt.AltModifier))
                moveHighlight(event.key === Qt.Key_Down ? 1 : -1)
            event.accepted = true
            return
        case Qt.Key_F4:
            if (opened)
                popup.close()
            else
                openPopup()
            event.accepted = true
            return
        case Qt.Key_Return:
        case Qt.Key_Enter:
            if (opened && highlighted >= 0) {
                choose(listView.model[highlighted])
                event.accepted = true
            } else if (opened) {
                popup.close()
                event.accepted = true
            }
            return
        case Qt.Key_Escape:
            if (opened) {
                popup.close()
                event.accepted = true
            }
            return
        }
    }

    implicitWidth: 192
    implicitHeight: 30
    Keys.onPressed: handleKey(event)

    Accessible.role: Accessible.ComboBox
    Accessible.name: accessibleName !== "" ? accessibleName : (field.text !== "" ? field.text : placeholderText)
    Accessible.description: field.text !== "" ? field.text : placeholderText
    Accessible.editable: editEnbale

    Rectangle {
        anchors.fill: parent
        color: root.bgColor
        border.width: 1
        border.color: Theme.line
        radius: Theme.radiusSmall
    }

    Item {
        anchors.fill: parent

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
            activeFocusOnTab: root.editEnbale
            Accessible.role: Accessible.EditableText
            Accessible.name: root.Accessible.name
            Keys.onPressed: root.handleKey(event)
            onTextChanged: {
                root.comboxTextChanged(text)
                // Typing searches codes, English and Chinese names alike and shows what it finds.
                if (!root.choosing && activeFocus) {
                    root.filtered = true
                    listView.model = Contro.searchCountryNameList(text)
                    root.highlighted = -1
                    if (!popup.opened)
                        popup.open()
                }
            }
        }

        // A click on the text opens the list too; the press goes on to the field, which places the cursor.
        MouseArea {
            objectName: "comboTextArea"
            visible: root.editEnbale
            x: field.x
            width: field.width
            height: root.height
            cursorShape: Qt.IBeamCursor
            onPressed: {
                root.openPopup()
                mouse.accepted = false
            }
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
                onClicked: root.openPopup()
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
                readonly property bool lit: entryArea.containsMouse || index === root.highlighted
                color: lit ? root.selectFillColor : root.fillColor
                Accessible.role: Accessible.ListItem
                Accessible.name: root.shownText(modelData)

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
                    font.bold: parent.lit
                    color: parent.lit ? root.hoverColor : root.textColor
                    text: root.shownText(modelData)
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
