import QtQuick 2.12
import Qt.Contro 1.0

// Port dialog: creates a configuration, or changes one. The list page hands it the port as a draft
// (mainWindow.portDraft); the dialog fills the draft with values (codes, 1/2, "" for any area) and hands it to
// the controller on save. Translated texts are only shown, never compared.
DialogOverlay {
    id: dialog
    objectName: "portDialog"

    property PortDraft draft: mainWindow.portDraft !== null ? mainWindow.portDraft : Contro.newPortDraft()
    readonly property bool editMode: draft.editing
    readonly property string randomText: qsTr("Random") + Contro.emptyString

    // The session type the port was stored with: a rotating port has session time 0.
    property int storedSessionType: 1
    property int currentValue: 5
    property bool sessionTimeShown: false
    // A country entry was just chosen from the list: its text change is not typing.
    property bool countryChoosing: false
    // Guards against a double click sending the same request twice; released after the
    // request's guard time in case no answer ever comes.
    property bool submitting: false
    // Why the last save did not go through, shown in the card until the next try.
    property string errorText: ""

    readonly property var zoneValues: ["oru", "isp"]
    readonly property var sessionValues: [1, 2]
    readonly property var regionValues: ["Common", "NA", "AS", "EU"]
    readonly property var zoneTexts: [qsTr("Residential Proxies") + Contro.emptyString, qsTr("ISP Proxies") + Contro.emptyString]
    readonly property var sessionTexts: [qsTr("Rotating") + Contro.emptyString, qsTr("Sticky") + Contro.emptyString]
    readonly property var regionTexts: [qsTr("Common") + Contro.emptyString, "NA", "AS", "EU"]

    function textOf(values, texts, value) {
        var i = values.indexOf(value)
        return i < 0 ? String(value) : texts[i]
    }

    function commitSessionTime() {
        if (timeField.text.length === 0)
            return
        var value = parseInt(timeField.text, 10)
        if (isNaN(value))
            value = 1
        currentValue = Math.max(1, Math.min(value, 30))
        timeField.text = String(currentValue)
    }

    function stepSessionTime(delta) {
        commitSessionTime()
        if (delta < 0 && currentValue > 1)
            currentValue -= 1
        else if (delta > 0 && currentValue < 30)
            currentValue += 1
        timeField.text = String(currentValue)
    }

    // The state whose cities the city field offers: the one chosen, or the only one the typed text finds.
    property string cityState: ""

    function stateKeys() {
        return Contro.searchStateList("")
    }

    function chooseSessionType(value) {
        if (value === 1) {
            sessionTimeShown = false
        } else {
            // A rotating port is stored with session time 0: start the sticky one at 5.
            if (storedSessionType === 1)
                currentValue = 5
            sessionTimeShown = true
        }
        draft.sessionType = value
    }

    function refusalText(refusal) {
        switch (refusal.problem) {
        case "country":
            return qsTr("Unknown country: \"%1\". Choose one from the list.").arg(refusal.value) + Contro.emptyString
        case "state":
            return qsTr("%1 has no state \"%2\". Choose one from the list.").arg(refusal.within).arg(refusal.value)
                    + Contro.emptyString
        case "city":
            return qsTr("%1 has no city \"%2\". Choose one from the list.").arg(refusal.within).arg(refusal.value)
                    + Contro.emptyString
        case "countryAmbiguous":
            return qsTr("\"%1\" matches several countries. Choose one from the list.").arg(refusal.value)
                    + Contro.emptyString
        case "stateAmbiguous":
            return qsTr("Several states of %1 match \"%2\". Choose one from the list.").arg(refusal.within)
                    .arg(refusal.value) + Contro.emptyString
        case "cityAmbiguous":
            return qsTr("Several cities of %1 match \"%2\". Choose one from the list.").arg(refusal.within)
                    .arg(refusal.value) + Contro.emptyString
        case "noCountry":
            return qsTr("Choose a country before a state or city.") + Contro.emptyString
        case "statesNotLoaded":
            return qsTr("Choose %1 from the country list so that its states load.").arg(refusal.within)
                    + Contro.emptyString
        default:
            return qsTr("The country list has not arrived yet; try again in a moment.") + Contro.emptyString
        }
    }

    function submit() {
        if (submitting)
            return
        errorText = ""
        if (!editMode) {
            draft.name = nameField.text
            var ports = parseInt(numberField.text, 10)
            draft.multiply = isNaN(ports) ? 0 : ports
        }
        var minutes = parseInt(timeField.text, 10)
        draft.sessionMinutes = isNaN(minutes) ? 0 : minutes
        // Nothing goes out with an area the pool would refuse on every connection.
        var refusal = Contro.checkDraftArea(draft)
        if (refusal.problem !== undefined) {
            errorText = refusalText(refusal)
            return
        }
        submitting = true
        submitGuard.restart()
        if (editMode) {
            Contro.apiChangeProxyWay(draft.index, draft.name, draft.zone, draft.country, draft.state, draft.city,
                                     draft.sessionType, draft.sessionMinutes, draft.regionValue(), draft.multiply)
        } else {
            Contro.emptyment()
            Contro.establishProxy(draft.name, draft.zone, draft.country, draft.state, draft.city, draft.sessionType,
                                  draft.sessionMinutes, draft.regionValue(), draft.multiply)
        }
    }

    function close() {
        loaderId.source = ""
    }
    // Enter saves, as the action button does; the session time field takes its own Enter to confirm the minutes.
    onAccepted: submit()

    // Covers the main window's content panel.
    implicitWidth: typeof contentPanel !== "undefined" ? contentPanel.width : 1265
    implicitHeight: typeof contentPanel !== "undefined" ? contentPanel.height : 800

    Component.onCompleted: {
        storedSessionType = draft.sessionType
        sessionTimeShown = draft.sessionType === 2
        currentValue = editMode ? draft.sessionMinutes : 5
        timeField.text = String(currentValue)
        countryCombo.model = Contro.getCountryNameList()
        // In edit mode the stored country's states were loaded before the dialog opened.
        stateCombo.model = stateKeys()
        if (editMode && draft.state !== "") {
            cityState = draft.state
            cityCombo.model = Contro.searchCityList(cityState, "")
        }
    }

    onCurrentValueChanged: timeField.text = String(currentValue)

    Timer {
        id: submitGuard
        interval: 4000
        onTriggered: {
            if (!dialog.submitting)
                return
            dialog.submitting = false
            dialog.errorText = qsTr("The proxy engine did not answer. Try again.") + Contro.emptyString
        }
    }

    Connections {
        target: Contro
        function onGetAreaListStatus(status, message) {
            countryCombo.model = Contro.getCountryNameList()
        }
        function onGetCityListStatus(status, message) {
            stateCombo.model = dialog.stateKeys()
        }
        // A refusal keeps the dialog open with everything typed; success closes it (main window).
        function onAddtStatus(status, message) {
            dialog.submitting = false
            if (!status)
                dialog.errorText = message
        }
        function onModifyCnfiguration(status, message) {
            dialog.submitting = false
            if (!status)
                dialog.errorText = message
        }
    }

    // The dialog takes every click and wheel turn without effect, and does not move the window.
    interactive: false
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel.accepted = true
        onClicked: dialog.forceActiveFocus()
    }

    Rectangle {
        id: card
        objectName: "portDialogCard"
        width: 450
        height: dialog.sessionTimeShown ? 430 : 393
        anchors.centerIn: parent
        radius: Theme.radiusCard
        color: Theme.white

        MouseArea {
            anchors.fill: parent
            onClicked: card.forceActiveFocus()
        }

        Row {
            x: 30
            y: 25
            spacing: 8
            visible: dialog.editMode
            Text {
                id: portTitle
                font.pixelSize: Theme.fontLarge
                font.bold: true
                color: Theme.ink
                text: qsTr("Proxy on port") + Contro.emptyString
            }
            Text {
                objectName: "portNumberText"
                anchors.baseline: portTitle.baseline
                font.pixelSize: Theme.fontBody
                font.bold: true
                color: Theme.ink
                text: dialog.draft ? dialog.draft.portText : ""
            }
        }

        Column {
            x: 30
            y: dialog.editMode ? 75 : 50
            spacing: 6

            // ---- Proxy Name ----
            Row {
                FormLabel { text: qsTr("Proxy Name") + Contro.emptyString }
                Rectangle {
                    width: 198
                    height: 30
                    radius: Theme.radiusMedium
                    border.width: 1
                    border.color: Theme.line
                    TextInput {
                        id: nameField
                        objectName: "proxyNameField"
                        activeFocusOnTab: true
                        Accessible.name: qsTr("Proxy Name") + Contro.emptyString
                        x: 9
                        width: parent.width - 18
                        height: parent.height
                        verticalAlignment: TextInput.AlignVCenter
                        font.pixelSize: Theme.fontSmall
                        color: Theme.inkSoft
                        clip: true
                        selectByMouse: true
                        selectionColor: Theme.selection
                        // Emptying the field of an edited port keeps its name.
                        onTextChanged: {
                            if (text !== "" || !dialog.editMode)
                                dialog.draft.name = text
                        }
                    }
                    ElidedText {
                        x: 9
                        width: parent.width - 18
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: Theme.fontSmall
                        visible: nameField.text.length === 0
                        color: dialog.editMode ? Theme.inkSoft : Theme.mist
                        text: dialog.editMode ? dialog.draft.name : qsTr("Proxy Name") + Contro.emptyString
                    }
                }
            }

            // ---- Proxy Type ----
            Row {
                FormLabel { text: qsTr("Proxy Type") + Contro.emptyString }
                DTCombox3 {
                    id: typeCombo
                    objectName: "proxyTypeCombo"
                    accessibleName: qsTr("Proxy Type") + Contro.emptyString
                    width: 198
                    height: 30
                    editEnbale: false
                    popupHeightEnd: false
                    placeholderText: dialog.editMode ? dialog.textOf(dialog.zoneValues, dialog.zoneTexts, dialog.draft.zone)
                                                     : dialog.zoneTexts[0]
                    model: dialog.zoneTexts
                    onChosen: dialog.draft.zone = dialog.zoneValues[index]
                }
            }

            // ---- Country ----
            Row {
                FormLabel { text: qsTr("Select Country/Region") + Contro.emptyString }
                DTComboxCountry {
                    id: countryCombo
                    objectName: "countryCombo"
                    width: 198
                    height: 30
                    placeholderText: dialog.draft.country !== "" ? dialog.draft.country : dialog.randomText
                    onSelected: {
                        dialog.countryChoosing = true
                        Qt.callLater(function () { dialog.countryChoosing = false })
                    }
                    accessibleName: qsTr("Select Country/Region") + Contro.emptyString
                    onComboxTextChanged: {
                        dialog.errorText = ""
                        if (dialog.countryChoosing) {
                            dialog.countryChoosing = false
                            dialog.draft.country = text
                            return
                        }
                        stateCombo.currentText = ""
                        dialog.draft.state = ""
                        dialog.draft.city = ""
                        dialog.draft.country = text
                    }
                }
            }

            // ---- State ----
            Row {
                FormLabel { text: qsTr("Select State") + Contro.emptyString }
                DTCombox3 {
                    id: stateCombo
                    objectName: "stateCombo"
                    width: 198
                    height: 30
                    popupHeightEnd: false
                    placeholderText: dialog.draft.state !== "" ? dialog.draft.state : dialog.randomText
                    accessibleName: qsTr("Select State") + Contro.emptyString
                    search: function (text) { return Contro.searchStateList(text) }
                    onSelected: {
                        dialog.cityState = text
                        cityCombo.model = Contro.searchCityList(text, "")
                    }
                    onComboxTextChanged: {
                        dialog.errorText = ""
                        if (!choosing) {
                            // A typed state that names one state offers its cities.
                            var found = text === "" ? [] : Contro.searchStateList(text).filter(function (name) {
                                return name !== "Random"
                            })
                            if (found.length === 1) {
                                dialog.cityState = found[0]
                                cityCombo.model = Contro.searchCityList(found[0], "")
                            }
                        }
                        dialog.draft.state = text
                        cityCombo.currentText = ""
                        dialog.draft.city = ""
                    }
                }
            }

            // ---- City ----
            Row {
                FormLabel { text: qsTr("Select City") + Contro.emptyString }
                DTCombox3 {
                    id: cityCombo
                    objectName: "cityCombo"
                    width: 198
                    height: 30
                    popupHeightEnd: false
                    model: []
                    placeholderText: dialog.draft.city !== "" ? dialog.draft.city : dialog.randomText
                    accessibleName: qsTr("Select City") + Contro.emptyString
                    search: function (text) { return Contro.searchCityList(dialog.cityState, text) }
                    onComboxTextChanged: {
                        dialog.errorText = ""
                        dialog.draft.city = text
                    }
                }
            }

            // ---- Session Type ----
            Row {
                FormLabel { text: qsTr("Session Type") + Contro.emptyString }
                DTCombox3 {
                    id: sessionCombo
                    objectName: "sessionTypeCombo"
                    accessibleName: qsTr("Session Type") + Contro.emptyString
                    width: 198
                    height: 30
                    editEnbale: false
                    popupHeightEnd: false
                    placeholderText: dialog.editMode
                                     ? dialog.textOf(dialog.sessionValues, dialog.sessionTexts, dialog.draft.sessionType)
                                     : dialog.sessionTexts[0]
                    model: dialog.sessionTexts
                    onChosen: dialog.chooseSessionType(dialog.sessionValues[index])
                }
            }

            // ---- Session Time ----
            Item {
                objectName: "sessionTimeRow"
                width: 420
                height: 30
                visible: dialog.sessionTimeShown

                FormLabel { text: qsTr("Session Time") + Contro.emptyString }

                Rectangle {
                    x: 134
                    width: 198
                    height: 30
                    radius: Theme.radiusSmall
                    border.width: 1
                    border.color: Theme.lineSoft

                    Text {
                        width: 30
                        height: parent.height
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: Theme.fontLarge
                        color: Theme.ink
                        text: "-"
                        KeyFocus {
                            objectName: "sessionTimeMinusKey"
                            name: qsTr("Fewer minutes") + Contro.emptyString
                            ringMargin: -3
                            onActivated: dialog.stepSessionTime(-1)
                        }
                        MouseArea {
                            objectName: "sessionTimeMinus"
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: dialog.stepSessionTime(-1)
                        }
                    }
                    Rectangle {
                        x: 30
                        y: 6
                        width: 1
                        height: parent.height - 12
                        color: Theme.lineSoft
                    }
                    TextInput {
                        id: timeField
                        objectName: "sessionTimeField"
                        activeFocusOnTab: true
                        Accessible.name: qsTr("Session Time") + Contro.emptyString
                        // Up and Down step the minutes, as "+" and "-" do.
                        Keys.onUpPressed: dialog.stepSessionTime(1)
                        Keys.onDownPressed: dialog.stepSessionTime(-1)
                        x: 31
                        width: parent.width - 62
                        height: parent.height
                        horizontalAlignment: TextInput.AlignHCenter
                        verticalAlignment: TextInput.AlignVCenter
                        font.pixelSize: Theme.fontLarge
                        color: Theme.ink
                        selectByMouse: true
                        selectionColor: Theme.selection
                        validator: IntValidator { bottom: 1; top: 30 }
                        // Enter and focus loss confirm the text even when the validator
                        // still calls it intermediate (0, 45), so no editingFinished here.
                        Keys.onReturnPressed: dialog.commitSessionTime()
                        Keys.onEnterPressed: dialog.commitSessionTime()
                        onActiveFocusChanged: {
                            if (!activeFocus)
                                dialog.commitSessionTime()
                        }
                    }
                    Rectangle {
                        x: parent.width - 31
                        y: 6
                        width: 1
                        height: parent.height - 12
                        color: Theme.lineSoft
                    }
                    Text {
                        x: parent.width - 30
                        width: 30
                        height: parent.height
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: Theme.fontLarge
                        color: Theme.ink
                        text: "+"
                        KeyFocus {
                            objectName: "sessionTimePlusKey"
                            name: qsTr("More minutes") + Contro.emptyString
                            ringMargin: -3
                            onActivated: dialog.stepSessionTime(1)
                        }
                        MouseArea {
                            objectName: "sessionTimePlus"
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: dialog.stepSessionTime(1)
                        }
                    }
                }

                Text {
                    x: 350
                    height: 30
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.fontSmall
                    color: Theme.ink
                    text: qsTr("minute") + Contro.emptyString
                }
            }

            // ---- Proxy Server Region ----
            Row {
                FormLabel { text: qsTr("Proxy Server Region") + Contro.emptyString }
                DTCombox3 {
                    id: regionCombo
                    objectName: "regionCombo"
                    accessibleName: qsTr("Proxy Server Region") + Contro.emptyString
                    width: 198
                    height: 30
                    editEnbale: false
                    popupHeightEnd: false
                    placeholderText: dialog.textOf(dialog.regionValues, dialog.regionTexts, dialog.draft.region)
                    model: dialog.regionTexts
                    onChosen: {
                        dialog.draft.region = dialog.regionValues[index]
                        dialog.draft.poolHost = ""
                    }
                }
            }

            // ---- Proxy Number ----
            Row {
                visible: !dialog.editMode
                FormLabel { text: qsTr("Proxy Number") + Contro.emptyString }
                Rectangle {
                    width: 198
                    height: 30
                    radius: Theme.radiusMedium
                    border.width: 1
                    border.color: Theme.line
                    TextInput {
                        id: numberField
                        objectName: "proxyNumberField"
                        activeFocusOnTab: true
                        Accessible.name: qsTr("Proxy Number") + Contro.emptyString
                        x: 9
                        width: parent.width - 18
                        height: parent.height
                        verticalAlignment: TextInput.AlignVCenter
                        font.pixelSize: Theme.fontSmall
                        color: Theme.inkSoft
                        clip: true
                        selectByMouse: true
                        selectionColor: Theme.selection
                        text: "1"
                    }
                }
            }
        }

        // Left of the action button, so that nothing of the form moves.
        ElidedText {
            objectName: "portDialogError"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            x: 30
            width: parent.width - 30 - 20 - 132 - 12
            anchors.top: actionButton.top
            visible: dialog.errorText !== ""
            font.pixelSize: Theme.fontSmall
            color: Theme.danger
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            text: dialog.errorText
        }

        ActionButton {
            id: actionButton
            objectName: "portDialogAction"
            width: 132
            height: 30
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 15
            radius: Theme.radiusPill
            textObjectName: "portDialogActionText"
            text: (dialog.editMode ? qsTr("Save Changes") : qsTr("Create Proxy Port")) + Contro.emptyString
            onClicked: dialog.submit()
        }

        // Last in the card, so that Tab reaches it after the form and the action.
        Image {
            objectName: "portDialogClose"
            width: 14
            height: 14
            anchors.top: parent.top
            anchors.topMargin: 15
            anchors.right: parent.right
            anchors.rightMargin: 15
            source: "qrc:/image/close.png"
            KeyFocus {
                objectName: "portDialogCloseKey"
                name: qsTr("Close") + Contro.emptyString
                onActivated: dialog.close()
            }
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                cursorShape: Qt.PointingHandCursor
                onClicked: dialog.close()
            }
        }
    }

    component FormLabel: Text {
        width: 134
        height: 30
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Theme.fontSmall
        color: Theme.ink
    }
}
