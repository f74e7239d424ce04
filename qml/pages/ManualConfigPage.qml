import QtQuick 2.12
import QtQuick.Controls 2.12
import Qt.Clipboard 1.0
import Qt.Contro 1.0
import Qt.ProxyServerInfo 1.0

// Edit every port configuration as one JSON document, and a reference of the local engine API.
// Lives in the content panel; only hidden and shown, so tabs, address edits and editor text persist.
Item {
    id: manual
    objectName: "manualConfigPage"

    readonly property bool chinese: mainWindow.languager

    Clipboard {
        id: clipboard
    }

    Connections {
        target: mainWindow
        function onManualEditorTextSet(text) {
            editor.text = text
        }
    }
    // The page is made when first shown: it starts with what the editor would have been sent by then.
    Component.onCompleted: editor.text = mainWindow.manualEditorText

    // Esc: closes the card on top of the page; false when there is none.
    function closeTopmost() {
        if (!staleCard.visible)
            return false
        staleCard.visible = false
        return true
    }

    // What changed since the text was loaded: added, changed and removed ports.
    property var staleChanges: [[], [], []]
    function staleText() {
        var lines = []
        if (staleChanges[0].length > 0)
            lines.push(qsTr("Added since: %1").arg(staleChanges[0].join(", ")))
        if (staleChanges[1].length > 0)
            lines.push(qsTr("Changed since: %1").arg(staleChanges[1].join(", ")))
        if (staleChanges[2].length > 0)
            lines.push(qsTr("Removed since: %1").arg(staleChanges[2].join(", ")))
        return lines.join("\n")
    }

    // The text replaces the engine's whole list; when that list changed since the text was loaded, the save waits
    // for the user (staleCard).
    Connections {
        target: Contro
        function onManualSaveStale(added, changed, removed) {
            manual.staleChanges = [added, changed, removed]
            staleCard.visible = true
        }
        function onJsonDataReady(jsonText) {
            staleCard.visible = false
        }
    }

    Item {
        id: page
        x: 25
        y: 150
        width: manual.width - 50
        height: manual.height - 215

        PageBackLink {
            objectName: "manualBack"
            onClicked: {
                mainWindow.showListPage()
                if (Contro.getIsLogin())
                    mainWindow.refreshList()
            }
        }

        Rectangle {
            id: card
            y: 30
            width: page.width
            height: page.height
            radius: Theme.radiusCard
            border.color: Theme.line
            color: Theme.white

            Text {
                x: 15
                y: 15
                text: qsTr("Manual configuration") + Contro.emptyString
                font.pixelSize: Theme.fontBody
                font.bold: true
                color: Theme.ink
            }

            DTExclusiveGroup {
                id: modeGroup
            }

            Row {
                x: 15
                y: 50
                spacing: 23

                DTExclusiveButton {
                    id: editTab
                    objectName: "modeTabEdit"
                    width: 84
                    height: 24
                    radius: Theme.radiusChip
                    checked: true
                    exclusiveGroup: modeGroup
                    text: qsTr("Edit config") + Contro.emptyString
                }
                DTExclusiveButton {
                    id: apiTab
                    objectName: "modeTabApi"
                    width: 60
                    height: 24
                    radius: Theme.radiusChip
                    exclusiveGroup: modeGroup
                    text: qsTr("API") + Contro.emptyString
                }
            }

            // ---- Editor ----
            Rectangle {
                id: editorPanel
                objectName: "manualEditorPanel"
                x: 20
                y: 95
                width: card.width - 40
                height: card.height - 120
                radius: Theme.radiusCard
                border.color: Theme.line
                visible: editTab.checked
                clip: true

                Flickable {
                    id: editorFlick
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.bottomMargin: 70
                    contentWidth: width
                    contentHeight: editor.paintedHeight + 8
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.vertical: ScrollBar {}

                    function ensureVisible(r) {
                        if (contentY >= r.y)
                            contentY = r.y
                        else if (contentY + height <= r.y + r.height)
                            contentY = r.y + r.height - height
                    }

                    TextEdit {
                        id: editor
                        objectName: "manualEditor"
                        activeFocusOnTab: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: qsTr("Manual configuration") + Contro.emptyString
                        // Tab leaves the editor: the JSON needs no tab characters.
                        Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        width: editorFlick.width
                        wrapMode: TextEdit.Wrap
                        selectByMouse: true
                        font.pixelSize: Theme.fontSmall
                        color: Theme.ink
                        selectionColor: Theme.selectionLavender
                        onCursorRectangleChanged: editorFlick.ensureVisible(cursorRectangle)
                    }
                }

                PageButton {
                    objectName: "manualSave"
                    width: 120
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.rightMargin: 25
                    anchors.bottomMargin: 20
                    text: qsTr("Save") + Contro.emptyString
                    // Nothing to send while signed out or when the text is what the engine gave us.
                    onClicked: {
                        if (Contro.getIsLogin() && editor.text !== mainWindow.jsonTextData)
                            Contro.processJson(editor.text)
                    }
                }
            }

            // ---- API reference ----
            Item {
                id: apiPanel
                objectName: "manualApiPanel"
                x: 20
                y: 95
                width: card.width - 40
                height: card.height - 120
                visible: apiTab.checked

                DTExclusiveGroup {
                    id: operationGroup
                }

                Row {
                    id: operationTabs
                    y: 4
                    spacing: 23

                    Repeater {
                        model: [
                            { label: QT_TR_NOOP("Add config"), en: 61, zh: 50, path: "/addProxy?config=", key: "Add" },
                            { label: QT_TR_NOOP("Get All Config"), en: 80, zh: 72, path: "/getProxyList", key: "Get" },
                            { label: QT_TR_NOOP("Delete Config"), en: 80, zh: 46, path: "/deleteProxy?index=[10, 11, 22]", key: "Delete" },
                            { label: QT_TR_NOOP("Switch IP"), en: 50, zh: 36, path: "/changeSession?index=10", key: "Switch" },
                            { label: QT_TR_NOOP("Change Config"), en: 90, zh: 46, path: "/changeProxy?config=", key: "Change" },
                            { label: QT_TR_NOOP("Extract"), en: 40, zh: 26, path: "/extract?index=10", key: "Extract" }
                        ]
                        DTExclusiveButton {
                            objectName: "apiTab_" + modelData.key
                            width: manual.chinese ? modelData.zh : modelData.en
                            height: 22
                            base: true
                            color: Theme.transparent
                            checkbordColor: Theme.transparent
                            checkTextColor2: Theme.transparent
                            checkColor: Theme.ink
                            checkTextColor: Theme.slate
                            exclusiveGroup: operationGroup
                            checked: index === 0
                            text: qsTr(modelData.label) + Contro.emptyString
                            onCheckedChanged: {
                                if (!checked)
                                    return
                                mainWindow.configuring = modelData.path
                                ProxyServerInfo.addConfig(modelData.key)
                                mainWindow.parameterListModel = ProxyServerInfo.getmessageList()
                            }
                        }
                    }
                }

                Rectangle {
                    id: addressFrame
                    y: 40
                    width: apiPanel.width - 260
                    height: 35
                    radius: Theme.radiusLarge
                    border.color: Theme.line
                    clip: true

                    TextInput {
                        id: address
                        objectName: "apiAddress"
                        activeFocusOnTab: true
                        Accessible.name: qsTr("Address") + Contro.emptyString
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        verticalAlignment: TextInput.AlignVCenter
                        font.pixelSize: Theme.fontSmall
                        color: Theme.ink
                        selectByMouse: true
                        selectionColor: Theme.selectionLavender
                        // A binding: choosing another operation rewrites it and drops the user's edits.
                        text: "http://" + Contro.getAllLocalIp() + ":" + Contro.getportNumber() + mainWindow.configuring
                    }
                }

                PageButton {
                    id: apiCopy
                    objectName: "apiCopy"
                    anchors.left: addressFrame.right
                    anchors.leftMargin: 25
                    y: addressFrame.y
                    text: qsTr("Copy") + Contro.emptyString
                    onClicked: {
                        mainWindow.showToast(true, qsTr("Copy success!"))
                        clipboard.setText(Contro.copyAmend(address.text))
                    }
                }
                PageButton {
                    objectName: "apiOpenLink"
                    anchors.left: apiCopy.right
                    anchors.leftMargin: 25
                    y: addressFrame.y
                    text: qsTr("Open Link") + Contro.emptyString
                    onClicked: Contro.jumpUrl(address.text)
                }

                Text {
                    id: requestTitle
                    y: addressFrame.y + addressFrame.height + 20
                    text: qsTr("Request parameters") + Contro.emptyString
                    font.pixelSize: Theme.fontSmall
                    color: Theme.ink
                }

                ListView {
                    id: parameterTable
                    objectName: "parameterTable"
                    y: requestTitle.y + 50
                    width: apiPanel.width
                    height: apiPanel.height - y
                    clip: true
                    interactive: contentHeight > height
                    model: mainWindow.parameterListModel

                    // Column x positions: 170, 150, 180 and 170 px wide, 100 px apart, from x 30.
                    readonly property var columnX: [30, 300, 550, 830]

                    header: Rectangle {
                        width: parameterTable.width
                        height: 36
                        radius: Theme.radiusCard
                        color: Theme.panel
                        border.color: Theme.line

                        Repeater {
                            model: [QT_TR_NOOP("Parameters name"), QT_TR_NOOP("Type"), QT_TR_NOOP("Required"),
                                    QT_TR_NOOP("Explantion")]
                            ElidedText {
                                x: parameterTable.columnX[index]
                                width: [170, 150, 180, 170][index]
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr(modelData) + Contro.emptyString
                                font.pixelSize: Theme.fontTiny
                                color: Theme.inkSoft
                            }
                        }
                    }

                    delegate: Item {
                        width: parameterTable.width
                        height: 42

                        ElidedText {
                            x: parameterTable.columnX[0]
                            width: 170
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.qParameters
                            font.pixelSize: Theme.fontSmall
                            color: Theme.ink
                        }
                        Text {
                            x: parameterTable.columnX[1]
                            width: 150
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.qType
                            font.pixelSize: Theme.fontSmall
                            color: Theme.ink
                        }
                        Text {
                            x: parameterTable.columnX[2]
                            width: 180
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.qRequired
                            font.pixelSize: Theme.fontSmall
                            color: Theme.success
                        }
                        TextEdit {
                            objectName: "parameterExplanation"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            x: parameterTable.columnX[3]
                            width: 320
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.qExplantion
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: Theme.fontSmall
                            color: Theme.ink
                            selectionColor: Theme.selectionLavender
                        }
                    }
                }
            }
        }
    }

    // Back to the text as it was typed: nothing saved, nothing reloaded.
    function keepEditing() {
        staleCard.visible = false
        editor.forceActiveFocus()
    }

    // ---- A save that would overwrite changes made elsewhere ----
    CardShadow {
        anchors.fill: staleCard
        visible: staleCard.visible
        z: staleCard.z
        round: true
    }

    Rectangle {
        id: staleCard
        objectName: "manualStaleConfirm"
        z: 30
        width: 420
        height: staleColumn.y + staleColumn.height + 65
        anchors.centerIn: parent
        radius: Theme.radiusPill
        color: Theme.card
        visible: false
        Accessible.role: Accessible.AlertMessage
        Accessible.name: qsTr("The ports changed since this page was loaded:") + Contro.emptyString
        // Esc keeps editing: the text stays unsaved in the editor; Tab stays on the card's buttons.
        Keys.onEscapePressed: manual.keepEditing()
        // Enter keeps editing too: neither the editor's text nor the engine's list is overwritten by a stray key.
        Keys.onReturnPressed: manual.keepEditing()
        Keys.onEnterPressed: manual.keepEditing()
        Keys.onTabPressed: staleFence.focusFirst(true)
        Keys.onBacktabPressed: staleFence.focusFirst(false)
        onVisibleChanged: if (visible) staleCard.forceActiveFocus()
        FocusFence {
            id: staleFence
        }

        // The card keeps its clicks from the editor beneath.
        MouseArea {
            anchors.fill: parent
            onPressed: staleCard.forceActiveFocus()
        }

        Text {
            x: 22
            y: 25
            font.pixelSize: Theme.fontHeading
            color: Theme.inkSoft
            text: qsTr("Tips") + Contro.emptyString
        }

        Column {
            id: staleColumn
            x: 30
            y: 62
            width: parent.width - 60
            spacing: 8
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontMedium
                color: Theme.inkSoft
                text: qsTr("The ports changed since this page was loaded:") + Contro.emptyString
            }
            Text {
                id: staleDetails
                objectName: "manualStaleDetails"
                text: manual.staleText() + Contro.emptyString
                width: parent.width
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSmall
                color: Theme.ink
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSmall
                color: Theme.inkSoft
                text: qsTr("Saving now replaces them with this page's text. Reload to edit the current list.")
                      + Contro.emptyString
            }
        }

        CardButton {
            objectName: "manualStaleKeepEditing"
            x: parent.width - 30 - width - 8 - reload.width - 8 - saveAnyway.width
            y: parent.height - 45
            width: 100
            text: qsTr("Keep editing") + Contro.emptyString
            onClicked: manual.keepEditing()
        }

        CardButton {
            id: reload
            objectName: "manualStaleReload"
            x: parent.width - 30 - width - 8 - saveAnyway.width
            y: parent.height - 45
            width: 70
            text: qsTr("Reload") + Contro.emptyString
            onClicked: {
                staleCard.visible = false
                Contro.getconfigurationProxy()
            }
        }

        CardButton {
            id: saveAnyway
            objectName: "manualStaleSave"
            x: parent.width - 30 - width
            y: parent.height - 45
            width: 100
            text: qsTr("Save anyway") + Contro.emptyString
            onClicked: {
                staleCard.visible = false
                Contro.confirmManualSave()
            }
        }
    }
}
