import QtQuick 2.12
import Qt.Contro 1.0

// The menu of a row's right button: test the row's port, and copy proxy lines of the row or of every port, in
// the three forms clients take. open() puts it at a point of the page; a click anywhere else closes it.
Item {
    id: rowMenu

    property var item
    signal testRequested(var item)
    signal copyRequested(int index, int form)

    function open(forItem, point) {
        item = forItem
        card.x = Math.min(point.x, width - card.width - 8)
        card.y = Math.min(point.y, height - card.height - 8)
        visible = true
        // Focus goes to the menu, so that Esc closes it and Tab walks its entries.
        card.forceActiveFocus()
    }
    function choose(entry) {
        rowMenu.visible = false
        if (entry.key === "menuTest")
            rowMenu.testRequested(rowMenu.item)
        else
            rowMenu.copyRequested(entry.all ? -1 : rowMenu.item.qindex, entry.form)
    }

    visible: false
    z: 40

    // Outside the card: closes the menu and takes the click.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: rowMenu.visible = false
    }

    CardShadow {
        anchors.fill: card
    }

    Rectangle {
        id: card
        objectName: "rowMenu"
        width: 260
        height: entries.height + 16
        color: Theme.white
        radius: Theme.radiusSmall
        Accessible.role: Accessible.PopupMenu
        Keys.onEscapePressed: rowMenu.visible = false
        Keys.onTabPressed: menuFence.focusFirst(true)
        Keys.onBacktabPressed: menuFence.focusFirst(false)
        Keys.onDownPressed: menuFence.focusFirst(true)
        Keys.onUpPressed: menuFence.focusFirst(false)

        FocusFence {
            id: menuFence
        }

        Column {
            id: entries
            y: 8
            width: parent.width

            Repeater {
                model: [
                    { key: "menuTest", label: qsTr("Test this port through the pool") + Contro.emptyString },
                    { key: "" },
                    { key: "menuCopyPlain", form: 0, all: false, label: qsTr("Copy %1").arg("127.0.0.1:PORT") },
                    { key: "menuCopyHttp", form: 1, all: false, label: qsTr("Copy %1").arg("http://127.0.0.1:PORT") },
                    { key: "menuCopySocks", form: 2, all: false,
                        label: qsTr("Copy %1").arg("socks5h://127.0.0.1:PORT") },
                    { key: "" },
                    { key: "menuCopyAllPlain", form: 0, all: true,
                        label: qsTr("Copy every port as %1").arg("127.0.0.1:PORT") + Contro.emptyString },
                    { key: "menuCopyAllHttp", form: 1, all: true,
                        label: qsTr("Copy every port as %1").arg("http://") + Contro.emptyString },
                    { key: "menuCopyAllSocks", form: 2, all: true,
                        label: qsTr("Copy every port as %1").arg("socks5h://") + Contro.emptyString }
                ]
                delegate: Rectangle {
                    objectName: modelData.key
                    width: entries.width
                    height: modelData.key === "" ? 9 : 28
                    color: entryArea.containsMouse && modelData.key !== "" ? Theme.hoverSoft : Theme.transparent

                    Rectangle {
                        visible: modelData.key === ""
                        x: 12
                        width: parent.width - 24
                        height: 1
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.line
                    }
                    KeyMenuEntry {
                        visible: modelData.key !== ""
                        name: entryLabel.text
                        ringMargin: -2
                        ringRadius: 3
                        onActivated: rowMenu.choose(modelData)
                        Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    }
                    Text {
                        id: entryLabel
                        visible: modelData.key !== ""
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        font.pixelSize: Theme.fontSmall
                        color: entryArea.containsMouse ? Theme.accent : Theme.slate
                        text: modelData.label !== undefined ? modelData.label + Contro.emptyString : ""
                    }
                    MouseArea {
                        id: entryArea
                        anchors.fill: parent
                        enabled: modelData.key !== ""
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: rowMenu.choose(modelData)
                    }
                }
            }
        }
    }
}
