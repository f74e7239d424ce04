import QtQuick 2.12
import QtQuick.Window 2.12
import Qt.Contro 1.0
import Qt.ProxyServerInfo 1.0
import LT.utility 1.0

// The one window of the application. Pages and dialogs are loaded into it and reach its state by id:
//   ids        mainWindow (this window), contentPanel (the white panel every page and dialog sizes itself to),
//              loaderId (dialogs), loaderId1 (busy spinner), listPage, personalCenter, systemTray
//   properties the shared ones below; page state: listPageVisible, examplesPageVisible, manualPageVisible,
//              personalCenterVisible, isSignedIn, parameterListModel
//   functions  showToast(success, text), showWideToast(success, text), refreshList(), closeDialog(),
//              closeBusy(), showListPage(), showExamplesPage(), showManualPage(), dragWindow(dx, dy),
//              closeToBackground(), bringBack(), quitApplication()
//   signals    manualEditorTextSet(text): the manual configuration page puts the text into its editor
// Pages fill the content panel and lay themselves out in panel coordinates; the two secondary pages are loaded
// from "qrc:/IntegrationExamplesPage.qml" and "qrc:/ManualConfigPage.qml".
Window {
    id: mainWindow
    objectName: "mainWindow"
    width: 1280
    height: 815
    minimumWidth: 1280
    minimumHeight: 650
    // A screen smaller than the minimum would otherwise make the limits contradict each other.
    maximumWidth: Math.max(Screen.width, minimumWidth)
    maximumHeight: Math.max(Screen.height, minimumHeight)
    visible: true
    color: Theme.transparent
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowSystemMenuHint | Qt.WindowMinimizeButtonHint
           | Qt.WindowMaximizeButtonHint
    title: qsTr("ORU Manager") + Contro.emptyString

    // ---- Shared with the dialogs and pages ----
    // The one home of the state that several documents share. Other documents reach it only as
    // mainWindow.<name>, never by bare name:
    //   the port being edited   modifyConfiguration and portDraft (a PortDraft): written by the list page
    //                           (ProxyListPage.qml) before it opens the port dialog (addnewport.qml), which fills
    //                           the draft and hands it to the controller
    //   the extract link        indexNumberEnd: written by the list page, read by extractLink.qml
    //   the language            languager: written here and by language.qml, read by every document that words
    //                           or lays out a text differently in Chinese
    //   the manual editor       jsonTextData: the last configuration document the engine sent
    //   window geometry         zoomWidth, zoomHeight (window size over the minimum), enableSize (resize edge)
    //   the last toast          whetherJudge: whether the message last shown was a success (each toast keeps
    //                           its own icon)
    property bool modifyConfiguration: false
    property bool languager: false
    property bool whetherJudge: true
    property PortDraft portDraft: null
    property int indexNumberEnd: 0
    property string jsonTextData: ""
    property string configuring: "/addProxy?config="
    property real zoomWidth: 1
    property real zoomHeight: 1
    property int enableSize: 10

    // ---- Page state ----
    readonly property bool isMaximized: visibility === Window.Maximized
    property bool listPageVisible: true
    property bool examplesPageVisible: false
    property bool manualPageVisible: false
    property alias personalCenterVisible: personalCenter.visible
    property bool isSignedIn: false
    property string userNameText: qsTr("cek355922") + Contro.emptyString
    property var parameterListModel: []

    signal manualEditorTextSet(string text)
    // The last text sent to the manual page's editor, for a page made after it was sent.
    property string manualEditorText: ""
    onManualEditorTextSet: manualEditorText = text

    function recomputeZoom() {
        zoomWidth = width / minimumWidth
        zoomHeight = height / minimumHeight
    }
    onWidthChanged: recomputeZoom()
    onHeightChanged: recomputeZoom()

    // Each toast keeps the icon of its own message, so a toast still fading out never changes its icon.
    function showToast(success, text) {
        whetherJudge = success
        statusToast.show(success, text)
    }
    function showWideToast(success, text) {
        whetherJudge = success
        wideToast.show(success, text)
    }
    function refreshList() {
        listPage.refreshList()
    }
    function closeDialog() {
        loaderId.source = ""
    }
    function portDialogOpen() {
        return String(loaderId.source) === "qrc:/addnewport.qml"
    }
    function closePortDialog() {
        if (portDialogOpen())
            loaderId.source = ""
    }
    // The whole text of a cut-short text, in the tag above everything (ElidedText).
    function showWholeText(item, text) {
        if (wholeTextTip)
            wholeTextTip.showFor(item, text)
    }
    // Also called by texts going away with the window, after the tag.
    function hideWholeText(item) {
        if (wholeTextTip)
            wholeTextTip.hideFor(item)
    }
    // Esc on a page: closes what lies on top, one thing per press.
    function closeTopmost() {
        // The spinner stands until its answer arrives.
        if (loaderId.item && String(loaderId.source) !== "qrc:/Loading.qml") {
            loaderId.source = ""
            return true
        }
        if (listPage.closeTopmost())
            return true
        if (manualPage.item && manualPage.item.closeTopmost())
            return true
        if (personalCenterVisible) {
            var inside = false
            for (var p = activeFocusItem; p; p = p.parent) {
                if (p === personalCenter)
                    inside = true
            }
            personalCenterVisible = false
            if (inside)
                userBlockKey.forceActiveFocus(Qt.TabFocusReason)
            return true
        }
        return false
    }
    function closeBusy() {
        loaderId1.source = ""
    }
    function showListPage() {
        examplesPageVisible = false
        manualPageVisible = false
        listPageVisible = true
    }
    function showExamplesPage() {
        listPageVisible = false
        manualPageVisible = false
        examplesPageVisible = true
    }
    function showManualPage() {
        listPageVisible = false
        examplesPageVisible = false
        manualPageVisible = true
    }
    // The plain move rule, shared by the title bar and the dialogs' overlays. Called on each move while the button
    // is held: the window system takes the drag over where it can (a Wayland compositor lets nobody else place a
    // window); elsewhere the window moves itself.
    function dragWindow(dx, dy) {
        if (isMaximized)
            return
        if (WindowChrome.startSystemMove(mainWindow))
            return
        x += dx
        y += dy
    }
    // Close button and the window system's close: to the tray where there is one. Without a tray a hidden window
    // could not be found again (a second start only exits), so it goes to the taskbar instead.
    function closeToBackground() {
        if (systemTray.available) {
            mainWindow.hide()
            systemTray.showOrHide = false
        } else {
            mainWindow.showMinimized()
        }
    }
    // Whether the window was maximised before it was minimised, so that it comes back as it was.
    property bool restoreMaximized: false
    onVisibilityChanged: {
        if (visibility === Window.Maximized || visibility === Window.Windowed)
            restoreMaximized = visibility === Window.Maximized
    }
    // Shows the window from the tray, also when it sits minimised on the taskbar (closed while there was no tray).
    function bringBack() {
        if (visibility === Window.Minimized) {
            if (restoreMaximized)
                showMaximized()
            else
                showNormal()
        } else {
            show()
        }
        raise()
        requestActivate()
    }
    function quitApplication() {
        if (Contro.getIsLogin()) {
            Contro.saveConfigToFile()
            Contro.stopS5date()
        }
        Qt.quit()
    }
    onClosing: {
        close.accepted = false
        closeToBackground()
    }
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: mainWindow.quitApplication()
    }
    function toggleMaximized(centreIfOffScreen) {
        if (!isMaximized) {
            showMaximized()
        } else {
            visibility = Window.AutomaticVisibility
            if (centreIfOffScreen && (x < 0 || y < 0)) {
                x = (Screen.width - width) / 2
                y = (Screen.height - height) / 2
            }
            showNormal()
        }
        recomputeZoom()
    }

    Component.onCompleted: {
        ProxyServerInfo.addConfig("Add")
        parameterListModel = ProxyServerInfo.getmessageList()
        if (Contro.getUserName() === "" && Contro.getPassword() === "") {
            loaderId.source = "qrc:/login.qml"
        } else {
            // The spinner goes up first so that an immediate answer closes it rather than being covered by it.
            loaderId.source = "qrc:/Loading.qml"
            Contro.autoLogin()
        }
        Contro.getLocalLanguage()
        listPage.listModel = Contro.getProxyServerInfo()
        recomputeZoom()
    }

    // ---- Reactions to the controller ----
    Connections {
        target: Contro
        function onLoginStatus(status, message) {
            loaderId.source = ""
            if (!status) {
                showWideToast(false, message)
                return
            }
            showToast(true, qsTr("login successfully!"))
            isSignedIn = true
            userNameText = Contro.getUserName()
            personalCenter.fill(Contro.getUserName(), Contro.getEmail(), Contro.getFlowBalance())
            refreshList()
        }
        // Either way the session has ended on this computer.
        function onOutloginSign(status) {
            isSignedIn = false
            if (status)
                showToast(true, qsTr("out successfully!"))
            else
                showWideToast(false, qsTr("Signed out on this computer, but the service could not be told."))
        }
        // A file of this computer could not be saved (the message says which and why).
        function onProxyClientMessage(msg) {
            showWideToast(false, msg)
        }
        function onLinkNotOpened(url) {
            showWideToast(false, qsTr("No application here opens links. The link was copied; paste it into your browser."))
        }
        function onGetAllListProxy(status, message) {
            if (status) {
                listPage.listModel = Contro.getProxyServerInfo()
                listPage.resetSelection()
                Contro.emptyment()
            } else {
                showWideToast(false, message)
            }
        }
        function onRequestAreaTimeout(status, message) {
            loaderId1.source = status ? "qrc:/Loading.qml" : ""
        }
        function onGetCityListStatus(status, message) {
            loaderId1.source = ""
            if (modifyConfiguration)
                loaderId.source = "qrc:/addnewport.qml"
        }
        function onDelectListStatus(status, message) {
            listPage.confirmVisible = false
            listPage.resetSelection()
            if (status)
                refreshList()
            else
                showToast(false, message)
        }
        function onChangeStatus(status, message) {
            showToast(status, status ? qsTr("Switch IP Success!") : message)
        }
        // A refusal leaves the port dialog open with the user's values; the dialog shows the message.
        function onAddtStatus(status, message) {
            loaderId1.source = ""
            if (status) {
                closePortDialog()
                refreshList()
            } else if (!portDialogOpen()) {
                showWideToast(false, message)
            }
        }
        function onModifyCnfiguration(status, message) {
            loaderId1.source = ""
            if (!status && portDialogOpen())
                return
            closePortDialog()
            if (status) {
                showToast(true, qsTr("Alter Success!"))
                refreshList()
                manualPageVisible = false
                listPageVisible = true
            } else {
                showToast(false, message)
            }
        }
        function onJsonDataReady(jsonText) {
            manualEditorTextSet(jsonText)
            jsonTextData = jsonText
        }
        function onSendDefaultLanguage(language) {
            Contro.changeLanguage(language)
            languager = language !== 0
        }
    }

    // ---- Tray ----
    SystemTrayIcon {
        id: systemTray
        objectName: "systemTray"
        property bool showOrHide: false
        visible: true
        icon: "qrc:/image/tray_icon.ico"
        toolTip: qsTr("ORU Proxy Manager") + Contro.emptyString
        menu: trayMenu
        // The tray went away while the window was hidden: put the window back where the user can find it.
        onAvailableChanged: {
            if (!available && !mainWindow.visible) {
                showOrHide = false
                mainWindow.showMinimized()
            }
        }
        onTriggered: {
            showOrHide = !showOrHide
            if (showOrHide) {
                mainWindow.bringBack()
            } else {
                mainWindow.hide()
            }
        }

        MyMenu {
            id: trayMenu
            MyAction {
                objectName: "MyAction"
                text: qsTr("Show Proxy Manager") + Contro.emptyString
                font.pixelSize: Theme.fontSmall
                icon: "qrc:/image/show.png"
                onTriggered: mainWindow.bringBack()
            }
            MyAction {
                objectName: "MyAction"
                text: qsTr("Exit Proxy Manager") + Contro.emptyString
                font.pixelSize: Theme.fontSmall
                icon: "qrc:/image/quit.png"
                onTriggered: mainWindow.quitApplication()
            }
        }
    }

    // ---- The content panel ----
    // The panel's soft shadow as a nine-patch: a live blur of the whole window holds large render buffers and
    // takes most of the first frame with software OpenGL.
    BorderImage {
        anchors.fill: parent
        visible: !mainWindow.isMaximized
        source: "qrc:/image/windowShadow.png"
        border.left: 16
        border.top: 16
        border.right: 16
        border.bottom: 16
    }

    Rectangle {
        id: contentPanel
        objectName: "contentPanel"
        anchors.centerIn: parent
        width: mainWindow.isMaximized ? parent.width : parent.width - 15
        height: mainWindow.isMaximized ? parent.height : parent.height - 15
        color: Theme.white
        // Holds the keyboard focus while no control does, so that Esc and Tab work from the start.
        focus: true
        Keys.onEscapePressed: event.accepted = mainWindow.closeTopmost()

        // A press that no control takes closes the personal center.
        MouseArea {
            anchors.fill: parent
            onPressed: {
                mainWindow.personalCenterVisible = false
                contentPanel.forceActiveFocus()
            }
        }

        // ---- Title bar ----
        Rectangle {
            id: titleBar
            objectName: "titleBar"
            width: parent.width
            height: 50
            color: Theme.accent
            z: 100

            MouseArea {
                id: titleDrag
                objectName: "titleDrag"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                property point pressPoint: Qt.point(0, 0)
                onPressed: {
                    pressPoint = Qt.point(mouse.x, mouse.y)
                    mainWindow.personalCenterVisible = false
                    titleBar.forceActiveFocus()
                }
                onPositionChanged: {
                    if (!pressed || mainWindow.isMaximized)
                        return
                    if (WindowChrome.startSystemMove(mainWindow))
                        return
                    if (pressPoint.y + mainWindow.y < 0) {
                        mainWindow.showMaximized()
                        mainWindow.recomputeZoom()
                        return
                    }
                    mainWindow.x += mouse.x - pressPoint.x
                    mainWindow.y += mouse.y - pressPoint.y
                }
                onDoubleClicked: mainWindow.toggleMaximized(true)
            }

            Image {
                x: 23
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/image/oruLogo.png"
            }

            Item {
                id: titleRight
                objectName: "titleRight"
                anchors.right: parent.right
                height: parent.height
                width: mainWindow.isSignedIn ? 380 : 320

                Item {
                    id: languageSelector
                    objectName: "languageSelector"
                    width: 90
                    height: parent.height
                    Row {
                        id: languageRow
                        anchors.centerIn: parent
                        spacing: 5
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            source: "qrc:/image/language@2x.png"
                        }
                        Text {
                            id: languageLabel
                            objectName: "languageLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("English") + Contro.emptyString
                            color: Theme.white
                            font.pixelSize: Theme.fontBody
                        }
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            source: "qrc:/image/arrowDownWhite@2x.png"
                        }
                    }
                    KeyFocus {
                        objectName: "languageSelectorKey"
                        name: qsTr("Language") + ": " + languageLabel.text
                        anchors.fill: languageRow
                        ringColor: Theme.white
                        ringMargin: 4
                        onActivated: loaderId.source = "qrc:/language.qml"
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: loaderId.source = "qrc:/language.qml"
                    }
                }

                Text {
                    id: loginLink
                    objectName: "loginLink"
                    visible: !mainWindow.isSignedIn
                    x: languageSelector.width + 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Login") + Contro.emptyString
                    color: Theme.white
                    font.pixelSize: Theme.fontBody
                    KeyFocus {
                        name: loginLink.text
                        ringColor: Theme.white
                        ringMargin: 4
                        onActivated: loaderId.source = "qrc:/login.qml"
                    }
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        cursorShape: Qt.PointingHandCursor
                        onClicked: loaderId.source = "qrc:/login.qml"
                    }
                }

                Item {
                    id: userBlock
                    objectName: "userBlock"
                    visible: mainWindow.isSignedIn
                    x: languageSelector.width + 10
                    height: parent.height
                    width: userRow.width
                    Row {
                        id: userRow
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            source: "qrc:/image/head.png"
                        }
                        ElidedText {
                            objectName: "userNameLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, 120)
                            text: mainWindow.userNameText
                            color: Theme.white
                            font.pixelSize: Theme.fontBody
                        }
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            source: "qrc:/image/arrowDownWhite@2x.png"
                            rotation: mainWindow.personalCenterVisible ? 180 : 0
                            Behavior on rotation {
                                NumberAnimation {
                                    duration: 150
                                }
                            }
                        }
                    }
                    KeyFocus {
                        id: userBlockKey
                        objectName: "userBlockKey"
                        name: qsTr("Account: %1").arg(mainWindow.userNameText) + Contro.emptyString
                        anchors.fill: userRow
                        ringColor: Theme.white
                        ringMargin: 4
                        onActivated: {
                            mainWindow.personalCenterVisible = !mainWindow.personalCenterVisible
                            if (mainWindow.personalCenterVisible)
                                personalCenter.focusFirst()
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: mainWindow.personalCenterVisible = !mainWindow.personalCenterVisible
                    }
                }

                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2

                    WindowButton {
                        objectName: "minimizeButton"
                        accessibleName: qsTr("Minimize") + Contro.emptyString
                        hoverColor: Theme.windowHover
                        iconSource: "qrc:/image/形状572@2x.png"
                        onClicked: mainWindow.visibility = Window.Minimized
                    }
                    WindowButton {
                        objectName: "maximizeButton"
                        accessibleName: (mainWindow.isMaximized ? qsTr("Restore") : qsTr("Maximize")) + Contro.emptyString
                        hoverColor: Theme.windowHover
                        iconSource: mainWindow.isMaximized ? "qrc:/image/windowNormal.png"
                                                           : "qrc:/image/windowMaximize.png"
                        onClicked: mainWindow.toggleMaximized(false)
                    }
                    WindowButton {
                        objectName: "closeButton"
                        accessibleName: qsTr("Close") + Contro.emptyString
                        hoverColor: Theme.closeHover
                        iconSource: "qrc:/image/forkWhite@2x.png"
                        onClicked: mainWindow.closeToBackground()
                    }
                }
            }
        }

        // ---- Flow banner, on every page ----
        Item {
            id: flowBanner
            objectName: "flowBanner"
            width: 780
            height: 30
            anchors.horizontalCenter: parent.horizontalCenter
            y: 90

            Row {
                anchors.centerIn: parent
                FlowStage {
                    width: 82
                    label: qsTr("Crawler") + Contro.emptyString
                }
                FlowLine {
                    width: 65
                }
                FlowStage {
                    width: 124
                    filled: true
                    label: qsTr("Proxy Manager") + Contro.emptyString
                }
                FlowLine {
                    width: 95
                }
                FlowStage {
                    width: 119
                    label: qsTr("Super Proxy") + Contro.emptyString
                }
                FlowLine {
                    width: 95
                }
                FlowStage {
                    width: 80
                    iconSource: "qrc:/image/peer.png"
                    label: qsTr("Peer") + Contro.emptyString
                }
                FlowLine {
                    width: 50
                }
                FlowStage {
                    width: 91
                    label: qsTr("Destination") + Contro.emptyString
                }
            }
        }

        // ---- Pages: only hidden and shown, so each keeps its state ----
        ProxyListPage {
            id: listPage
            anchors.fill: parent
            visible: mainWindow.listPageVisible
            onExamplesRequested: mainWindow.showExamplesPage()
            onManualConfigurationRequested: mainWindow.showManualPage()
        }
        // The secondary pages are made when first shown and then kept, hidden, with their state.
        Loader {
            id: examplesPage
            objectName: "examplesPageLoader"
            anchors.fill: parent
            visible: mainWindow.examplesPageVisible
            active: false
            onVisibleChanged: if (visible) active = true
            source: "qrc:/IntegrationExamplesPage.qml"
        }
        Loader {
            id: manualPage
            objectName: "manualPageLoader"
            anchors.fill: parent
            visible: mainWindow.manualPageVisible
            active: false
            onVisibleChanged: if (visible) active = true
            source: "qrc:/ManualConfigPage.qml"
        }
        PersonalCenter {
            id: personalCenter
            // "Exit": the window switches to signed out at once; outloginSign only confirms it.
            onExitRequested: {
                listPage.listModel = []
                mainWindow.isSignedIn = false
                mainWindow.manualEditorTextSet("")
            }
        }

        // ---- Overlay hosts ----
        Loader {
            id: loaderId
            objectName: "dialogLoader"
            anchors.centerIn: parent
            z: 200
            // Where the keyboard focus was before the dialog: it goes back there when the dialog closes.
            property Item focusBefore: null
            onLoaded: {
                var focused = mainWindow.activeFocusItem
                var inside = false
                for (var p = focused; p; p = p.parent) {
                    if (p === item)
                        inside = true
                }
                if (!inside)
                    item.forceActiveFocus()
            }
            onItemChanged: {
                if (item)
                    return
                if (focusBefore && focusBefore.visible)
                    focusBefore.forceActiveFocus()
                else
                    contentPanel.forceActiveFocus()
            }
        }
        Connections {
            target: mainWindow
            function onActiveFocusItemChanged() {
                var focused = mainWindow.activeFocusItem
                // A control that held the focus was hidden: the panel takes it, so that Esc and Tab still work.
                if (focused === mainWindow.contentItem) {
                    contentPanel.forceActiveFocus()
                    return
                }
                for (var p = focused; p; p = p.parent) {
                    if (p === loaderId)
                        return
                }
                if (focused)
                    loaderId.focusBefore = focused
            }
        }
        Loader {
            id: loaderId1
            objectName: "busyLoader"
            anchors.centerIn: parent
            z: 200
        }

        // ---- Toasts ----
        Toast {
            id: statusToast
            objectName: "statusToast"
            textObjectName: "statusToastText"
            wrapMode: Text.WrapAnywhere
            anchors.centerIn: parent
            z: 1000
        }
        Toast {
            id: wideToast
            objectName: "wideToast"
            textObjectName: "wideToastText"
            width: 400
            textMargin: 30
            color: Theme.slate
            anchors.centerIn: parent
            z: 1000
        }
    }

    WholeTextTip {
        id: wholeTextTip
    }

    // ---- Resize handles along the window's edge, above everything ----
    Repeater {
        model: [
            { "name": "resizeTopLeft", "dx": -1, "dy": -1, "cursor": Qt.SizeFDiagCursor },
            { "name": "resizeTop", "dx": 0, "dy": -1, "cursor": Qt.SizeVerCursor },
            { "name": "resizeTopRight", "dx": 1, "dy": -1, "cursor": Qt.SizeBDiagCursor },
            { "name": "resizeLeft", "dx": -1, "dy": 0, "cursor": Qt.SizeHorCursor },
            { "name": "resizeRight", "dx": 1, "dy": 0, "cursor": Qt.SizeHorCursor },
            { "name": "resizeBottomLeft", "dx": -1, "dy": 1, "cursor": Qt.SizeBDiagCursor },
            { "name": "resizeBottom", "dx": 0, "dy": 1, "cursor": Qt.SizeVerCursor },
            { "name": "resizeBottomRight", "dx": 1, "dy": 1, "cursor": Qt.SizeFDiagCursor }
        ]
        delegate: MouseArea {
            readonly property int dx: modelData.dx
            readonly property int dy: modelData.dy
            readonly property int edges: (dx < 0 ? Qt.LeftEdge : 0) | (dx > 0 ? Qt.RightEdge : 0)
                                         | (dy < 0 ? Qt.TopEdge : 0) | (dy > 0 ? Qt.BottomEdge : 0)
            property point pressPoint: Qt.point(0, 0)
            objectName: modelData.name
            z: 1000
            x: dx < 0 ? 0 : (dx > 0 ? mainWindow.width - mainWindow.enableSize : mainWindow.enableSize)
            y: dy < 0 ? 0 : (dy > 0 ? mainWindow.height - mainWindow.enableSize : mainWindow.enableSize)
            width: dx === 0 ? mainWindow.width - 2 * mainWindow.enableSize : mainWindow.enableSize
            height: dy === 0 ? mainWindow.height - 2 * mainWindow.enableSize : mainWindow.enableSize
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            cursorShape: mainWindow.isMaximized ? Qt.ArrowCursor : modelData.cursor
            onPressed: pressPoint = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                if (!pressed || mainWindow.isMaximized)
                    return
                // The window system resizes where it can; it keeps to the minimum size the window declares.
                if (WindowChrome.startSystemResize(mainWindow, edges))
                    return
                var deltaX = mouse.x - pressPoint.x
                var deltaY = mouse.y - pressPoint.y
                if (dx !== 0) {
                    var candidateWidth = dx >= 0 ? mainWindow.width + deltaX : mainWindow.width - deltaX
                    if (candidateWidth < mainWindow.minimumWidth) {
                        // Pin the opposite edge.
                        if (dx < 0)
                            mainWindow.x += mainWindow.width - mainWindow.minimumWidth
                        mainWindow.width = mainWindow.minimumWidth
                    } else {
                        mainWindow.width = candidateWidth
                        if (dx < 0)
                            mainWindow.x += deltaX
                    }
                }
                if (dy !== 0) {
                    var candidateHeight = dy >= 0 ? mainWindow.height + deltaY : mainWindow.height - deltaY
                    if (candidateHeight < mainWindow.minimumHeight) {
                        if (dy < 0)
                            mainWindow.y += mainWindow.height - mainWindow.minimumHeight
                        mainWindow.height = mainWindow.minimumHeight
                    } else {
                        mainWindow.height = candidateHeight
                        if (dy < 0)
                            mainWindow.y += deltaY
                    }
                }
                mainWindow.recomputeZoom()
            }
        }
    }
}
