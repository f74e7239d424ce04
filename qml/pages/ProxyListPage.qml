import QtQuick 2.12
import QtQuick.Window 2.12
import Qt.Contro 1.0
import Qt.Clipboard 1.0

// The list page: button bar and the "Proxy Ports" list. It fills the content panel.
// The main window drives it through listModel, allSelected, batchDeleteVisible,
// confirmVisible, refreshList() and resetSelection(); it hides the whole page (button bar
// and list area) on examplesRequested() and manualConfigurationRequested().
Item {
    id: page
    objectName: "proxyListPage"

    property var listModel: []
    property bool allSelected: false
    property alias batchDeleteVisible: batchDeleteButton.visible
    property alias confirmVisible: confirmCard.visible

    // Shared window state, read through the main window (absent in isolation).
    readonly property real zw: typeof mainWindow !== "undefined" && mainWindow.zoomWidth > 0 ? mainWindow.zoomWidth : 1
    readonly property bool chinese: typeof mainWindow !== "undefined" && mainWindow.languager

    signal examplesRequested
    signal manualConfigurationRequested

    // The live figures are polled only while the list can be seen.
    readonly property bool liveShown: visible && Window.visibility !== Window.Hidden
                                      && Window.visibility !== Window.Minimized
    onLiveShownChanged: Contro.setPortListShown(liveShown)
    Component.onCompleted: Contro.setPortListShown(liveShown)

    // Rows whose details are open, and the port tests, by configuration index: they outlive a refresh.
    property var openRows: ({})
    property int openRevision: 0
    property var testStates: ({})
    property int testRevision: 0

    // A row's state goes with its configuration: a refreshed list keeps it only for the configurations it still
    // has, and signing out (an empty list) forgets it.
    onListModelChanged: {
        var kept = {}
        var keptTests = {}
        for (var i = 0; i < listModel.length; ++i) {
            var index = listModel[i].qindex
            if (openRows[index] === true)
                kept[index] = true
            var test = testStates[index]
            if (test !== undefined) {
                // A result of other settings than the port has now tells nothing about it.
                if (test.signature !== configSignature(listModel[i]))
                    test.stale = "config"
                keptTests[index] = test
            }
        }
        openRows = kept
        testStates = keptTests
        ++openRevision
        ++testRevision
    }

    function isOpened(index) {
        return openRows[index] === true
    }

    function toggleDetails(item) {
        openRows[item.qindex] = !isOpened(item.qindex)
        ++openRevision
    }

    function testState(index) {
        return testStates[index] || ({})
    }

    // What a test result depends on besides the session: a change of any of it makes the result out of date.
    function configSignature(item) {
        return [item.qproxytype, item.qcountry, item.qstate, item.qcity, item.qsessiontype, item.qsessionTime,
                item.qregionData, item.qProxyport, item.qmultiply].join("|")
    }

    // A test's state: running, its result and when it came ("at"), the settings it was made with, and why it is
    // out of date ("stale": "session" after a switch of the exit, "config" after a change of the settings).
    function testPort(item) {
        if (!isOpened(item.qindex))
            toggleDetails(item)
        testStates[item.qindex] = { running: true, result: null, at: null, signature: configSignature(item),
                                    stale: "" }
        ++testRevision
        Contro.testPort(item.qindex, 0)
    }

    function openRowMenu(item, point) {
        rowMenu.open(item, point)
    }

    function copyProxyLines(index, form) {
        var text = Contro.proxyLines(index, form)
        if (text === "")
            return
        proxyClipboard.setText(text)
        if (typeof mainWindow !== "undefined")
            mainWindow.showToast(true, qsTr("Copy success!") + Contro.emptyString)
    }

    Connections {
        target: Contro
        function onPortTested(index, port, status, result) {
            var previous = page.testStates[index] || {}
            page.testStates[index] = { running: false, result: result, at: new Date(),
                                       signature: previous.signature || "",
                                       stale: previous.switchedMeanwhile ? "session" : "" }
            ++page.testRevision
        }
        function onSessionSwitched(index) {
            var test = page.testStates[index]
            if (test === undefined)
                return
            if (test.running)
                test.switchedMeanwhile = true
            else
                test.stale = "session"
            ++page.testRevision
        }
        function onBalanceUsedUp() {
            balanceNotice.visible = true
        }
    }

    Clipboard {
        id: proxyClipboard
    }

    function refreshList() {
        Contro.getLineListForAutoProxy()
        listModel = Contro.getProxyServerInfo()
    }

    // Esc: closes the menu or card on top of the list; false when there is none.
    function closeTopmost() {
        if (rowMenu.visible) {
            rowMenu.visible = false
            return true
        }
        if (confirmCard.visible) {
            confirmCard.visible = false
            return true
        }
        if (balanceNotice.visible) {
            balanceNotice.visible = false
            return true
        }
        return false
    }

    function resetSelection() {
        batchDeleteVisible = false
        allSelected = false
    }

    function portRangeText(item) {
        if (!item)
            return ""
        if (item.qmultiply <= 1)
            return String(item.qProxyport)
        return item.qProxyport + "~" + (item.qProxyport + item.qmultiply - 1)
    }

    function openDialog(url) {
        loaderId.source = url
    }

    function addNewPort() {
        if (Contro.getIsLogin()) {
            Contro.clearMap()
            mainWindow.modifyConfiguration = false
            mainWindow.portDraft = Contro.newPortDraft()
            openDialog("qrc:/addnewport.qml")
        } else {
            loaderId.setSource("qrc:/Tips.qml", { "signInFirst": true })
        }
    }

    function toggleAll() {
        allSelected = !allSelected
        batchDeleteVisible = allSelected
        Contro.emptyment()
        for (var i = 0; i < listModel.length; ++i) {
            var item = listModel[i]
            item.qcheckButton = allSelected
            if (allSelected)
                Contro.attachment(item.qindex)
            else
                Contro.reducement(item.qindex)
        }
    }

    function toggleRow(item) {
        if (!item.qcheckButton) {
            batchDeleteVisible = true
            Contro.attachment(item.qindex)
            if (Contro.getcement() === listModel.length)
                allSelected = true
        } else {
            Contro.reducement(item.qindex)
            if (Contro.getcement() === 0)
                batchDeleteVisible = false
            allSelected = false
        }
        item.qcheckButton = !item.qcheckButton
    }

    function duplicatePort(item) {
        Contro.emptyment()
        allSelected = false
        batchDeleteVisible = false
        Contro.establishProxy(Contro.duplicateName(item.qProxyName), item.qproxytype, item.qcountry, item.qstate, item.qcity,
                              item.qsessiontype, item.qsessionTime, item.qregionData, item.qmultiply)
    }

    function deletePort(item) {
        Contro.deleteProxy(item.qindex, false)
    }

    function editPort(item) {
        Contro.clearMap()
        mainWindow.modifyConfiguration = true
        // The dialog edits a copy of the port's values, its pool included.
        mainWindow.portDraft = Contro.portDraftOf(item)
        if (item.qcountry !== "") {
            // The main window opens the dialog once the country's states have arrived.
            Contro.getAreaList(item.qcountry)
        } else {
            openDialog("qrc:/addnewport.qml")
        }
    }

    function extractLink(item) {
        mainWindow.indexNumberEnd = item.qindex
        openDialog("qrc:/extractLink.qml")
    }

    function switchIp(item) {
        Contro.changeSession(item.qindex)
    }

    // Header titles; the row columns are centred under them.
    TextMetrics { id: tmActions; font.pixelSize: Theme.fontTiny; text: qsTr("Actions") + Contro.emptyString }
    TextMetrics { id: tmName; font.pixelSize: Theme.fontTiny; text: qsTr("Proxy Name") + Contro.emptyString }
    TextMetrics { id: tmPort; font.pixelSize: Theme.fontTiny; text: qsTr("Proxy port") + Contro.emptyString }
    TextMetrics { id: tmRegion; font.pixelSize: Theme.fontTiny; text: qsTr("Region") + Contro.emptyString }
    TextMetrics { id: tmType; font.pixelSize: Theme.fontTiny; text: qsTr("Proxy Type") + Contro.emptyString }
    TextMetrics { id: tmSession; font.pixelSize: Theme.fontTiny; text: qsTr("Session Type") + Contro.emptyString }
    TextMetrics { id: tmGet; font.pixelSize: Theme.fontTiny; text: qsTr("Get proxy") + Contro.emptyString }
    readonly property var titleMetrics: [tmActions, tmName, tmPort, tmRegion, tmType, tmSession, tmGet]
    readonly property var titleWidths: [tmActions.advanceWidth, tmName.advanceWidth, tmPort.advanceWidth,
        tmRegion.advanceWidth, tmType.advanceWidth, tmSession.advanceWidth, tmGet.advanceWidth]

    function titleX(i) {
        var x = 134 * zw
        for (var j = 0; j < i; ++j)
            x += titleWidths[j] + 90 * zw
        return x
    }
    function columnCentre(i) {
        return titleX(i) + titleWidths[i] / 2
    }
    // A column may use the room up to half-way to the neighbouring titles' centres.
    function columnWidth(i) {
        var room = Math.min(i > 0 ? columnCentre(i) - columnCentre(i - 1) : Infinity,
                            i < titleWidths.length - 1 ? columnCentre(i + 1) - columnCentre(i) : Infinity)
        return room - 8
    }
    function columnLeft(i) {
        return columnCentre(i) - columnWidth(i) / 2
    }

    // ---- Button bar ----
    Item {
        id: buttonBar
        objectName: "buttonBar"
        y: 150
        width: page.width - 50
        height: 30
        anchors.horizontalCenter: parent.horizontalCenter

        Text {
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: Theme.fontTitle
            font.bold: true
            color: Theme.ink
            text: qsTr("Proxy Manager Dashboard") + Contro.emptyString
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 7
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Image {
                objectName: "examplesButton"
                width: 30
                height: 31
                fillMode: Image.PreserveAspectFit
                source: bulbArea.containsMouse ? "qrc:/image/bulbBlue.png" : "qrc:/image/bulbGray.png"
                KeyFocus {
                    id: bulbKey
                    name: (page.chinese ? qsTr("How to use Proxy") : qsTr("How to use Proxy") + " " + qsTr("Manager"))
                          + Contro.emptyString
                    onActivated: page.examplesRequested()
                }
                MouseArea {
                    id: bulbArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.examplesRequested()
                }
            }

            Image {
                objectName: "manualButton"
                width: 30
                height: 31
                fillMode: Image.PreserveAspectFit
                source: gearArea.containsMouse ? "qrc:/image/settingBlue.png" : "qrc:/image/settingGray.png"
                KeyFocus {
                    id: gearKey
                    name: qsTr("Manual configuration") + Contro.emptyString
                    onActivated: gearArea.openManual()
                }
                MouseArea {
                    id: gearArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    function openManual() {
                        if (Contro.getIsLogin())
                            Contro.getconfigurationProxy()
                        page.manualConfigurationRequested()
                    }
                    onClicked: openManual()
                }
            }

            ActionButton {
                objectName: "addNewPort"
                width: 114
                height: 31
                radius: Theme.radiusPill
                text: qsTr("Add new port") + Contro.emptyString
                onClicked: page.addNewPort()
            }
        }
    }

    PortHoverTag {
        objectName: "examplesTag"
        z: 40
        width: 145
        height: page.chinese ? 33 : 50
        x: page.width - 120 - width
        y: buttonBar.y + buttonBar.height + 4
        // For the keyboard's focus as for the pointer.
        visible: (bulbArea.containsMouse || bulbKey.visualFocus) && buttonBar.visible
        text: page.chinese ? qsTr("How to use Proxy") + Contro.emptyString
                           : qsTr("How to use Proxy") + "\n" + qsTr("Manager") + Contro.emptyString
    }

    PortHoverTag {
        objectName: "manualTag"
        z: 40
        width: 125
        height: page.chinese ? 35 : 50
        x: page.width - 90 - width
        y: buttonBar.y + buttonBar.height + 4
        visible: (gearArea.containsMouse || gearKey.visualFocus) && buttonBar.visible
        text: page.chinese ? qsTr("Manual") + Contro.emptyString
                           : qsTr("Manual") + "\n" + qsTr("configuration") + Contro.emptyString
    }

    // ---- "Proxy Ports" list ----
    Rectangle {
        id: listArea
        objectName: "listArea"
        y: buttonBar.y + buttonBar.height + 8
        width: page.width - 40
        height: page.height - 245
        anchors.horizontalCenter: parent.horizontalCenter
        radius: Theme.radiusCard
        border.width: 1
        border.color: Theme.line

        Rectangle {
            x: 21
            y: 20
            width: 5
            height: 15
            radius: Theme.radiusTiny
            color: Theme.accent
        }

        Text {
            x: 31
            y: 18
            font.pixelSize: Theme.fontMedium
            font.bold: true
            color: Theme.ink
            text: qsTr("Proxy Ports") + Contro.emptyString
        }

        ActionButton {
            id: batchDeleteButton
            objectName: "batchDelete"
            width: 100
            height: 28
            anchors.right: parent.right
            anchors.rightMargin: 20
            y: 14
            radius: Theme.radiusField
            fill: Theme.danger
            visible: false
            text: qsTr("Batch delete") + Contro.emptyString
            onClicked: {
                confirmCard.visible = true
                confirmCard.forceActiveFocus()
            }
        }

        ListView {
            id: portList
            objectName: "portList"
            x: 20
            y: 49
            width: parent.width - 40
            height: parent.height - 74
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: page.listModel
            headerPositioning: ListView.OverlayHeader
            // The list takes presses to scroll, so the panel never sees them: a press that no row control takes
            // closes the personal center here, as anywhere else in the window. Beneath the rows, and it lets the
            // press on to the list.
            MouseArea {
                parent: portList
                anchors.fill: parent
                z: -1
                onPressed: {
                    if (typeof mainWindow !== "undefined")
                        mainWindow.personalCenterVisible = false
                    mouse.accepted = false
                }
            }
            // The scroll bar is made with the first rows (see PortListScrollBar.qml) and kept from then on.
            property Item scrollBar: null
            onCountChanged: {
                if (count > 0 && !scrollBar) {
                    const bar = Qt.createComponent("qrc:/PortListScrollBar.qml");
                    scrollBar = bar.createObject(portList, { "flickable": portList });
                }
            }

            header: Rectangle {
                objectName: "portListHeader"
                z: 5
                width: portList.width
                height: 36
                radius: Theme.radiusCard
                color: Theme.panel
                border.width: 1
                border.color: Theme.line

                Image {
                    objectName: "selectAll"
                    x: 20
                    y: 10
                    width: 14
                    height: 14
                    fillMode: Image.PreserveAspectFit
                    source: page.allSelected ? "qrc:/image/checkboxSelected@2x.png"
                                             : "qrc:/image/checkboxUnselected.png"
                    KeyCheckBox {
                        name: qsTr("Select all") + Contro.emptyString
                        checked: page.allSelected
                        ringMargin: 3
                        onActivated: page.toggleAll()
                    }
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -4
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.toggleAll()
                    }
                }

                Text {
                    x: 58 * page.zw
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.fontTiny
                    color: Theme.inkSoft
                    text: qsTr("index") + Contro.emptyString
                }

                Repeater {
                    model: page.titleMetrics
                    Text {
                        x: page.titleX(index)
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: Theme.fontTiny
                        color: Theme.inkSoft
                        text: modelData.text
                    }
                }
            }

            delegate: PortListEntry {
                objectName: "portRow_" + index
                width: portList.width
                item: modelData
                listPage: page
                rowIndex: index
            }
        }

        Text {
            objectName: "emptyListHint"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 49 + 36 + 40
            visible: page.listModel.length === 0
            font.pixelSize: Theme.fontSmall
            color: Theme.mist
            text: qsTr("No proxy ports yet") + Contro.emptyString
        }
    }

    // ---- Batch deletion confirmation ----
    CardShadow {
        anchors.fill: confirmCard
        visible: confirmCard.visible
        z: confirmCard.z
        round: true
    }

    Rectangle {
        id: confirmCard
        objectName: "batchConfirm"
        z: 30
        width: 320
        height: 140
        anchors.centerIn: parent
        radius: Theme.radiusPill
        color: Theme.card
        visible: false
        Accessible.role: Accessible.AlertMessage
        Accessible.name: qsTr("Determine whether to batch delete?") + Contro.emptyString
        // Esc cancels, Enter confirms; Tab stays on the card's two buttons.
        Keys.onEscapePressed: confirmCard.visible = false
        Keys.onReturnPressed: Contro.deleteProxy(0, true)
        Keys.onEnterPressed: Contro.deleteProxy(0, true)
        Keys.onTabPressed: confirmFence.focusFirst(true)
        Keys.onBacktabPressed: confirmFence.focusFirst(false)
        FocusFence {
            id: confirmFence
        }

        // The card keeps its clicks from the list beneath.
        MouseArea {
            anchors.fill: parent
            onPressed: confirmCard.forceActiveFocus()
        }

        Text {
            x: 22
            y: 25
            font.pixelSize: Theme.fontHeading
            color: Theme.inkSoft
            text: qsTr("Tips") + Contro.emptyString
        }

        Text {
            x: 30
            y: 62
            font.pixelSize: Theme.fontMedium
            color: Theme.inkSoft
            text: qsTr("Determine whether to batch delete?") + Contro.emptyString
        }

        CardButton {
            objectName: "batchCancel"
            x: 185
            y: 100
            width: 56
            text: qsTr("Cancel") + Contro.emptyString
            onClicked: confirmCard.visible = false
        }

        CardButton {
            objectName: "batchSure"
            x: 245
            y: 100
            width: 50
            text: qsTr("Sure") + Contro.emptyString
            onClicked: Contro.deleteProxy(0, true)
        }
    }

    // ---- Live view: the row menu and the balance notice ----
    PortRowMenu {
        id: rowMenu
        anchors.fill: parent
        onTestRequested: page.testPort(item)
        onCopyRequested: page.copyProxyLines(index, form)
    }

    BalanceNotice {
        id: balanceNotice
        anchors.centerIn: parent
    }
}
