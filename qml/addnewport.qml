import QtQuick 2.12
import Qt.Contro 1.0

// Port dialog: creates a configuration, or changes the one whose values the main window's
// shared properties hold (modifyConfiguration selects the mode).
DialogOverlay {
    id: dialog
    objectName: "portDialog"

    readonly property bool editMode: mainWindow.modifyConfiguration
    readonly property string randomText: mainWindow.languager ? "隨機" : "Random"

    property string proxyType: ""
    property int sessiontype: 1
    property int currentValue: 5
    property bool sessionTimeShown: false
    // A country entry was just chosen from the list: its text change is not typing.
    property bool countryChoosing: false
    // Guards against a double click sending the same request twice; released after the
    // request's guard time in case no answer ever comes.
    property bool submitting: false

    function isRotating(text) {
        return text === "Rotating" || text === "旋轉"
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

    function stateKeys() {
        return Object.keys(Contro.getStateCityMap())
    }

    function submit() {
        if (submitting)
            return
        submitting = true
        submitGuard.restart()
        if (editMode) {
            Contro.apiChangeProxyWay(mainWindow.indexNumber, mainWindow.name, proxyType, mainWindow.country, mainWindow.stateData, mainWindow.city, sessiontype,
                                     timeField.text, mainWindow.region, mainWindow.multiplyData)
        } else {
            Contro.emptyment()
            Contro.establishProxy(nameField.text, proxyType, countryCombo.currentText, stateCombo.currentText,
                                  cityCombo.currentText, sessiontype, timeField.text, regionCombo.currentText,
                                  numberField.text)
        }
    }

    function close() {
        loaderId.source = ""
    }

    // Covers the main window's content panel.
    implicitWidth: typeof contentPanel !== "undefined" ? contentPanel.width : 1265
    implicitHeight: typeof contentPanel !== "undefined" ? contentPanel.height : 800

    Component.onCompleted: {
        if (editMode) {
            proxyType = (mainWindow.proxyTypeData === "Residential Proxies" || mainWindow.proxyTypeData === "住宅代理") ? "oru" : "isp"
            sessiontype = isRotating(mainWindow.sessionTypedata) ? 1 : 2
            sessionTimeShown = mainWindow.sessionTypedata === "Sticky" || mainWindow.sessionTypedata === "粘性"
        } else {
            proxyType = ""
            sessiontype = 1
            sessionTimeShown = false
        }
        currentValue = mainWindow.time
        timeField.text = String(currentValue)
        countryCombo.model = Contro.getCountryNameList()
        // In edit mode the stored country's states were loaded before the dialog opened.
        stateCombo.model = stateKeys()
        var map = Contro.getStateCityMap()
        if (editMode && map[mainWindow.stateData] !== undefined)
            cityCombo.model = map[mainWindow.stateData]
    }

    onCurrentValueChanged: timeField.text = String(currentValue)

    Timer {
        id: submitGuard
        interval: 4000
        onTriggered: dialog.submitting = false
    }

    Connections {
        target: Contro
        function onGetAreaListStatus(status, message) {
            countryCombo.model = Contro.getCountryNameList()
        }
        function onGetCityListStatus(status, message) {
            stateCombo.model = dialog.stateKeys()
        }
        function onAddtStatus(status, message) {
            dialog.submitting = false
        }
        function onModifyCnfiguration(status, message) {
            dialog.submitting = false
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

        Image {
            objectName: "portDialogClose"
            width: 14
            height: 14
            anchors.top: parent.top
            anchors.topMargin: 15
            anchors.right: parent.right
            anchors.rightMargin: 15
            source: "qrc:/image/close.png"
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                cursorShape: Qt.PointingHandCursor
                onClicked: dialog.close()
            }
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
                text: mainWindow.portnumber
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
                        x: 9
                        width: parent.width - 18
                        height: parent.height
                        verticalAlignment: TextInput.AlignVCenter
                        font.pixelSize: Theme.fontSmall
                        color: Theme.inkSoft
                        clip: true
                        selectByMouse: true
                        selectionColor: Theme.selection
                        onTextChanged: {
                            if (text !== "")
                                mainWindow.name = text
                        }
                    }
                    Text {
                        x: 9
                        width: parent.width - 18
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: Theme.fontSmall
                        elide: Text.ElideRight
                        visible: nameField.text.length === 0
                        color: dialog.editMode ? Theme.inkSoft : Theme.mist
                        text: dialog.editMode ? mainWindow.name : qsTr("Proxy Name") + Contro.emptyString
                    }
                }
            }

            // ---- Proxy Type ----
            Row {
                FormLabel { text: qsTr("Proxy Type") + Contro.emptyString }
                DTCombox3 {
                    id: typeCombo
                    objectName: "proxyTypeCombo"
                    width: 198
                    height: 30
                    editEnbale: false
                    popupHeightEnd: false
                    placeholderText: dialog.editMode ? mainWindow.proxyTypeData : qsTr("Residential Proxies") + Contro.emptyString
                    model: [qsTr("Residential Proxies") + Contro.emptyString, qsTr("ISP Proxies") + Contro.emptyString]
                    onComboxTextChanged: dialog.proxyType = (text === "Residential Proxies" || text === "住宅代理")
                                         ? "oru" : "isp"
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
                    popupHeight: Math.min(popup.contentItem.count * 40, 200)
                    placeholderText: dialog.editMode ? mainWindow.country : qsTr("Random") + Contro.emptyString
                    onSelected: {
                        dialog.countryChoosing = true
                        Qt.callLater(function () { dialog.countryChoosing = false })
                    }
                    onComboxTextChanged: {
                        if (dialog.countryChoosing) {
                            dialog.countryChoosing = false
                            mainWindow.country = text
                            return
                        }
                        model = Contro.searchCountryNameList(text)
                        popup.open()
                        stateCombo.currentText = ""
                        mainWindow.stateData = dialog.randomText
                        mainWindow.city = dialog.randomText
                        mainWindow.country = text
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
                    placeholderText: dialog.editMode ? mainWindow.stateData : qsTr("Random") + Contro.emptyString
                    onSelected: {
                        var cities = Contro.getStateCityMap()[text]
                        cityCombo.model = cities !== undefined ? cities : []
                    }
                    onComboxTextChanged: {
                        mainWindow.stateData = text
                        cityCombo.currentText = ""
                        mainWindow.city = dialog.randomText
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
                    placeholderText: dialog.editMode ? mainWindow.city : qsTr("Random") + Contro.emptyString
                    onComboxTextChanged: mainWindow.city = text
                }
            }

            // ---- Session Type ----
            Row {
                FormLabel { text: qsTr("Session Type") + Contro.emptyString }
                DTCombox3 {
                    id: sessionCombo
                    objectName: "sessionTypeCombo"
                    width: 198
                    height: 30
                    editEnbale: false
                    popupHeightEnd: false
                    placeholderText: dialog.editMode ? mainWindow.sessionTypedata : qsTr("Rotating") + Contro.emptyString
                    model: [qsTr("Rotating") + Contro.emptyString, qsTr("Sticky") + Contro.emptyString]
                    onComboxTextChanged: {
                        if (dialog.isRotating(text)) {
                            dialog.sessionTimeShown = false
                            dialog.sessiontype = 1
                        } else {
                            // A rotating port is stored with session time 0: start the sticky one at 5.
                            if (dialog.isRotating(mainWindow.sessionTypedata))
                                dialog.currentValue = 5
                            dialog.sessionTimeShown = true
                            dialog.sessiontype = 2
                        }
                    }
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
                    width: 198
                    height: 30
                    editEnbale: false
                    popupHeightEnd: false
                    placeholderText: dialog.editMode ? mainWindow.region : qsTr("Common") + Contro.emptyString
                    model: [qsTr("Common") + Contro.emptyString, "NA", "AS", "EU"]
                    onComboxTextChanged: mainWindow.region = text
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

        ActionButton {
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
    }

    component FormLabel: Text {
        width: 134
        height: 30
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Theme.fontSmall
        color: Theme.ink
    }
}
