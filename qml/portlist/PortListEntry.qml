import QtQuick 2.12
import Qt.Contro 1.0

// One configuration in the "Proxy Ports" list: its row and, once opened, the live details under it.
Item {
    id: entry

    property var item
    property var listPage
    property int rowIndex: 0
    readonly property bool opened: listPage && item && listPage.openRevision >= 0 ? listPage.isOpened(item.qindex) : false
    // The figures of this configuration's ports, read again with every reply of the engine and when the language
    // changes (their lines about failures are in it).
    readonly property var live: {
        var figures = Contro.portFigures
        return figures && figures.revision >= 0 && Contro.emptyString === "" && item
               ? figures.configuration(item.qindex) : ({})
    }

    height: row.height + (details.visible ? details.height : 0)
    // A tag of the row reaches over the rows around it.
    z: row.tagShown ? 10 : 0

    PortRow {
        id: row
        objectName: "portRowLine"
        z: 1
        width: entry.width
        item: entry.item
        listPage: entry.listPage
        rowIndex: entry.rowIndex
        live: entry.live
        opened: entry.opened
    }

    PortDetails {
        id: details
        objectName: "portDetails"
        y: row.height
        width: entry.width
        visible: entry.opened
        item: entry.item
        listPage: entry.listPage
        live: entry.live

        Rectangle {
            width: parent.width
            height: 1
            anchors.bottom: parent.bottom
            color: Theme.line
        }
    }
}
