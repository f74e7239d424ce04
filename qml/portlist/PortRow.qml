import QtQuick 2.12
import Qt.Contro 1.0
import "livefigures.js" as Live

// One configuration of the "Proxy Ports" list. The page owns the column geometry and the actions.
Item {
    id: row

    property var item
    property var listPage
    property int rowIndex: 0
    // Live figures of the row's ports (PortStatsModel.configuration()) and whether its details are open.
    property var live: ({})
    property bool opened: false
    readonly property real zw: listPage ? listPage.zw : 1

    readonly property string portText: listPage ? listPage.portRangeText(item) : ""
    readonly property string proxyTypeText: (item && item.qproxytype === "isp" ? qsTr("ISP Proxies")
                                                                              : qsTr("Residential Proxies"))
                                            + Contro.emptyString
    readonly property string sessionTypeText: (item && item.qsessiontype === 1 ? qsTr("Rotating") : qsTr("Sticky"))
                                              + Contro.emptyString
    readonly property bool hovered: rowHover.hovered
    // The action icon whose tag shows; the tag reaches above the row.
    property string taggedAction: ""
    readonly property bool tagShown: statusMark.hovered || taggedAction !== ""

    height: 34
    z: taggedAction !== "" ? 10 : 0

    HoverHandler {
        id: rowHover
    }

    Rectangle {
        anchors.fill: parent
        color: row.hovered ? Theme.hover : Theme.transparent
    }

    Rectangle {
        width: parent.width
        height: 1
        anchors.bottom: parent.bottom
        color: Theme.line
    }

    // A click on the row opens its details; the right button offers its tests and proxy lines. The row's own
    // controls lie above and keep their clicks.
    MouseArea {
        objectName: "rowArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        // The press is the row's, yet it closes the personal center as a press anywhere else does.
        onPressed: {
            if (typeof mainWindow !== "undefined")
                mainWindow.personalCenterVisible = false
        }
        onClicked: {
            if (mouse.button === Qt.RightButton)
                row.listPage.openRowMenu(row.item, mapToItem(row.listPage, mouse.x, mouse.y))
            else
                row.listPage.toggleDetails(row.item)
        }
    }

    // From the keyboard the row is one stop: Enter or Space opens its details, the menu key its menu.
    KeyFocus {
        objectName: "rowKey"
        name: qsTr("Port %1, %2").arg(row.portText).arg(row.item ? row.item.qProxyName : "") + Contro.emptyString
        Accessible.description: (row.opened ? qsTr("Details shown") : qsTr("Details hidden")) + Contro.emptyString
        ringMargin: -1
        ringRadius: 2
        onActivated: row.listPage.toggleDetails(row.item)
        Keys.onMenuPressed: row.listPage.openRowMenu(row.item, mapToItem(row.listPage, 60, height))
        Keys.onPressed: {
            if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                row.listPage.openRowMenu(row.item, mapToItem(row.listPage, 60, height))
                event.accepted = true
            }
        }
    }

    // Disclosure mark of an open row; a closed row looks as it always did (the pointer tells it opens).
    Text {
        objectName: "rowDisclosure"
        x: 44 * row.zw
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        visible: row.opened
        font.pixelSize: Theme.fontTiny
        color: Theme.slate
        rotation: 90
        text: "›"
    }

    Image {
        objectName: "rowCheck"
        x: 20
        y: 10
        width: 14
        height: 14
        fillMode: Image.PreserveAspectFit
        source: row.item && row.item.qcheckButton ? "qrc:/image/checkboxSelected@2x.png"
                                                  : "qrc:/image/checkboxUnselected.png"
        KeyCheckBox {
            name: qsTr("Select port %1").arg(row.portText) + Contro.emptyString
            checked: row.item ? row.item.qcheckButton : false
            ringMargin: 3
            onActivated: row.listPage.toggleRow(row.item)
        }
        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            cursorShape: Qt.PointingHandCursor
            onClicked: row.listPage.toggleRow(row.item)
        }
    }

    Text {
        objectName: "rowIndex"
        x: 66 * row.zw
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Theme.fontTiny
        color: Theme.ink
        text: row.item ? row.item.qindex : ""
    }

    Row {
        id: actions
        x: 120 * row.zw
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16

        Repeater {
            // Fixed, so that a change of language re-words the tags without making the icons anew.
            model: [
                { key: "duplicatePort", image: "qrc:/image/copy.png", w: 13 },
                { key: "deletePort", image: "qrc:/image/delete.png", w: 13 },
                { key: "editPort", image: "qrc:/image/compile.png", w: 10 }
            ]
            delegate: Image {
                id: icon
                objectName: modelData.key
                width: modelData.w
                height: 13
                fillMode: Image.PreserveAspectFit
                source: modelData.image

                function act() {
                    if (modelData.key === "duplicatePort")
                        row.listPage.duplicatePort(row.item)
                    else if (modelData.key === "deletePort")
                        row.listPage.deletePort(row.item)
                    else
                        row.listPage.editPort(row.item)
                }

                // The tag shows for the keyboard's focus as for the pointer.
                KeyFocus {
                    id: iconKey
                    name: actionTag.text
                    ringMargin: 4
                    onActivated: icon.act()
                    onActiveFocusChanged: {
                        if (visualFocus)
                            row.taggedAction = modelData.key
                        else if (row.taggedAction === modelData.key && !iconArea.containsMouse)
                            row.taggedAction = ""
                    }
                }

                MouseArea {
                    id: iconArea
                    anchors.fill: parent
                    anchors.margins: -4
                    hoverEnabled: true
                    onContainsMouseChanged: {
                        if (containsMouse)
                            row.taggedAction = modelData.key
                        else if (row.taggedAction === modelData.key)
                            row.taggedAction = ""
                    }
                    cursorShape: Qt.PointingHandCursor
                    onClicked: icon.act()
                }

                // Over the row, above its icon; the row rises above the list header while a tag shows.
                PortHoverTag {
                    id: actionTag
                    objectName: modelData.key + "Tag"
                    z: 10
                    text: (modelData.key === "duplicatePort" ? qsTr("Copy")
                           : modelData.key === "deletePort" ? qsTr("delete") : qsTr("Edit Configuration"))
                          + Contro.emptyString
                    visible: iconArea.containsMouse || iconKey.visualFocus
                    x: (icon.width - width) / 2
                    y: -height - 8
                }
            }
        }
    }

    // Text columns are centred under their header titles.
    ElidedText {
        objectName: "rowName"
        x: row.listPage ? row.listPage.columnLeft(1) : 0
        width: row.listPage ? row.listPage.columnWidth(1) : 0
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.fontTiny
        color: Theme.ink
        elide: Text.ElideRight
        text: row.item ? row.item.qProxyName : ""
    }

    Text {
        objectName: "rowPort"
        x: row.listPage ? row.listPage.columnLeft(2) : 0
        width: row.listPage ? row.listPage.columnWidth(2) : 0
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.fontTiny
        color: Theme.ink
        text: row.portText
    }

    PortStatusMark {
        id: statusMark
        objectName: "rowStatus"
        x: row.listPage ? row.listPage.columnCentre(2) - portMetrics.advanceWidth / 2 - width - 6 : 0
        anchors.verticalCenter: parent.verticalCenter
        live: row.live
        rowActive: row.opened
        tagBelow: row.rowIndex === 0
    }

    TextMetrics {
        id: portMetrics
        font.pixelSize: Theme.fontTiny
        text: row.portText
    }

    // The region may use the room that the port and proxy type texts beside it leave free, centred as before,
    // so that a long area ("US-California-Los Angeles") shows whole where the row has room for it.
    TextMetrics {
        id: typeMetrics
        font.pixelSize: Theme.fontTiny
        text: row.proxyTypeText
    }
    // While traffic flows through a closed row, its rate (both ways together) follows the port; an open row shows
    // it in its details. Nothing is added while nothing moves.
    readonly property real rate: live && live.rateUp !== undefined ? live.rateUp + live.rateDown : 0
    readonly property bool rateShown: !opened && rate > 0
    Text {
        id: rateText
        objectName: "rowRate"
        x: row.listPage ? row.listPage.columnCentre(2) + portMetrics.advanceWidth / 2 + 6 : 0
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        visible: row.rateShown
        font.pixelSize: Theme.fontTiny - 1
        color: Theme.accent
        text: Live.rate(row.rate)
    }

    // From the end of the port text (and of its rate while one shows) to the start of the proxy type text, with a
    // margin on either side.
    readonly property real regionLeft: listPage ? listPage.columnCentre(2) + portMetrics.advanceWidth / 2 + 8
                                                  + (rateShown ? rateText.implicitWidth + 4 : 0)
                                                : 0
    readonly property real regionRight: listPage ? listPage.columnCentre(4)
                                                   - Math.min(typeMetrics.advanceWidth, listPage.columnWidth(4)) / 2 - 8
                                                 : 0

    Item {
        id: regionCell
        objectName: "rowRegionCell"
        x: row.regionLeft
        width: Math.max(0, row.regionRight - row.regionLeft)
        height: parent.height

        Row {
            id: regionRow
            // Centred under the title while it fits there, else moved aside as far as the neighbours allow.
            x: row.listPage ? Math.max(0, Math.min(Math.round(row.listPage.columnCentre(3) - row.regionLeft - width / 2),
                                                   regionCell.width - width)) : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            PortRoundImage {
                objectName: "rowFlag"
                anchors.verticalCenter: parent.verticalCenter
                source: row.item ? Contro.getCountryImageUrlV2(row.item.qcountry) : ""
            }

            ElidedText {
                objectName: "rowRegion"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, regionCell.width - 26)
                font.pixelSize: Theme.fontTiny
                color: Theme.ink
                elide: Text.ElideRight
                text: row.item ? row.item.qregion : ""
            }
        }
    }

    ElidedText {
        objectName: "rowProxyType"
        x: row.listPage ? row.listPage.columnLeft(4) : 0
        width: row.listPage ? row.listPage.columnWidth(4) : 0
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.fontTiny
        color: Theme.ink
        elide: Text.ElideRight
        text: row.proxyTypeText
    }

    Text {
        objectName: "rowSessionType"
        x: row.listPage ? row.listPage.columnLeft(5) : 0
        width: row.listPage ? row.listPage.columnWidth(5) : 0
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.fontTiny
        color: Theme.ink
        text: row.sessionTypeText
    }

    Rectangle {
        objectName: "extractLink"
        width: 66
        height: 22
        x: row.listPage ? row.listPage.columnCentre(6) - width / 2 : 0
        anchors.verticalCenter: parent.verticalCenter
        radius: Theme.radiusTag
        color: Theme.transparent
        border.width: 1
        border.color: Theme.line

        Text {
            id: extractLabel
            anchors.centerIn: parent
            font.pixelSize: Theme.fontTiny
            color: Theme.ink
            text: qsTr("Extract") + Contro.emptyString
        }
        KeyFocus {
            name: extractLabel.text
            onActivated: row.listPage.extractLink(row.item)
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: row.listPage.extractLink(row.item)
        }
    }

    Rectangle {
        objectName: "switchIp"
        width: 70
        height: 22
        anchors.right: parent.right
        anchors.rightMargin: 45 * row.zw
        anchors.verticalCenter: parent.verticalCenter
        radius: Theme.radiusTag
        color: Theme.slateMid
        visible: row.sessionTypeText !== "Rotating" && row.sessionTypeText !== "旋轉"

        Text {
            id: switchLabel
            anchors.centerIn: parent
            font.pixelSize: Theme.fontTiny
            color: Theme.white
            text: qsTr("Switch IP") + Contro.emptyString
        }
        KeyFocus {
            name: switchLabel.text
            onActivated: row.listPage.switchIp(row.item)
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: row.listPage.switchIp(row.item)
        }
    }
}
