import QtQuick 2.12
import QtQuick.Controls 2.12

// Drop-down field that can also be typed into. A plain item rather than a Control: Qt reports a Control's
// accessible role from its type, and screen readers are to hear a combo box.
Item {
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
    // Filtering as the user types: a function(text) that returns the entries to offer; the full list when it is
    // given "". Without one the model stays as set.
    property var search: null
    // The name read out for the field (its label); the shown text otherwise.
    property string accessibleName: ""
    // The entry the keyboard points at while the popup is open, -1 for none.
    property int highlighted: -1
    // The text was just set by choosing an entry: that is not typing.
    property bool choosing: false
    // The list holds what the typed text found rather than every entry.
    property bool filtered: false
    // A click gave the focus: only focus that the keyboard gave shows the ring.
    property bool clickedIntoFocus: false
    readonly property bool visualFocus: activeFocus && !clickedIntoFocus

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
        choosing = true
        field.text = text
        choosing = false
        // The next opening offers every entry again.
        if (filtered) {
            filtered = false
            listView.model = search("")
        }
    }

    // Opens the list as it stands: what the typed text found, else every entry.
    function openPopup() {
        highlighted = -1
        if (!popup.opened)
            popup.open()
        if (editEnbale)
            field.forceActiveFocus()
        else
            root.forceActiveFocus()
    }

    function moveHighlight(step) {
        if (listView.count === 0)
            return
        highlighted = Math.max(0, Math.min(listView.count - 1, highlighted + step))
        listView.positionViewAtIndex(highlighted, ListView.Contain)
    }

    // Keys of the field or the closed control: Down (or Alt+Down, F4, and Space when nothing can be typed)
    // opens the list; in the open list Up and Down move, Enter chooses and Escape closes.
    function handleKey(event) {
        var opened = popup.opened
        switch (event.key) {
        case Qt.Key_Down:
        case Qt.Key_Up:
            if (!opened || (event.modifiers & Qt.AltModifier)) {
                if (!opened)
                    openPopup()
            } else {
                moveHighlight(event.key === Qt.Key_Down ? 1 : -1)
            }
            event.accepted = true
            return
        case Qt.Key_F4:
            if (opened)
                popup.close()
            else
                openPopup()
            event.accepted = true
            return
        case Qt.Key_Space:
            if (editEnbale)
                return
            if (!opened)
                openPopup()
            else if (highlighted >= 0)
                choose(listView.model[highlighted], highlighted)
            event.accepted = true
            return
        case Qt.Key_Return:
        case Qt.Key_Enter:
            if (opened && highlighted >= 0) {
                choose(listView.model[highlighted], highlighted)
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
    activeFocusOnTab: !editEnbale
    Keys.onPressed: handleKey(event)
    onActiveFocusChanged: {
        if (!activeFocus)
            clickedIntoFocus = false
    }

    Accessible.role: Accessible.ComboBox
    Accessible.name: accessibleName !== "" ? accessibleName : (field.text !== "" ? field.text : placeholderText)
    Accessible.description: field.text !== "" ? field.text : placeholderText
    Accessible.editable: editEnbale

    Rectangle {
        anchors.fill: parent
        color: Theme.transparent
        border.width: 1
        border.color: root.boderColor
        radius: Theme.radiusSmall

        // A combo that takes no typing shows no caret: a ring tells that the keyboard put the focus here (a click
        // never shows it).
        Rectangle {
            objectName: "comboFocusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: Theme.radiusSmall + 3
            color: Theme.transparent
            border.width: 2
            border.color: Theme.accent
            visible: !root.editEnbale && root.visualFocus
        }
    }

    Item {
        anchors.fill: parent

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
            activeFocusOnTab: root.editEnbale
            Accessible.role: Accessible.EditableText
            Accessible.name: root.Accessible.name
            Keys.onPressed: root.handleKey(event)
            onTextChanged: {
                root.comboxTextChanged(text)
                // Typing filters the entries and shows them.
                if (root.search !== null && !root.choosing && activeFocus) {
                    root.filtered = true
                    listView.model = root.search(text)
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
                root.clickedIntoFocus = true
                root.openPopup()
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
                readonly property bool lit: entryArea.containsMouse || index === root.highlighted
                color: lit ? root.selectFillColor : root.bgColor
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData

                Text {
                    x: 16
                    width: root.elideWhite
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.fontMedium
                    font.bold: entry.lit
                    color: entry.lit ? root.hoverColor : root.textColor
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
