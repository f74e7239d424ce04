import QtQuick 2.12
import Qt.Contro 1.0

// A dot beside a row's port: red while another program holds a port of the row, amber while a port waits for file
// descriptors or the pool refuses its connections, green (only while the row is open) when every port serves. Its
// tag tells why.
Item {
    id: mark

    // The row's figures, as PortStatsModel.configuration() gives them.
    property var live: ({})
    // The row is open: a serving port shows its mark too.
    property bool rowActive: false
    // The first row shows its tag below the mark, where the list header cannot cover it.
    property bool tagBelow: false

    readonly property string portState: live && live.state ? live.state : ""
    readonly property bool hovered: markArea.containsMouse

    width: 8
    height: 8
    visible: portState === "busy" || portState === "waiting" || portState === "failing"
             || (portState === "serving" && rowActive)

    function tagText() {
        // A row of many ports names the first few: a tag taller than the window would hide its own heading.
        var all = live && live.reasons ? live.reasons : []
        var reasons = all.slice(0, 5).join("\n")
        if (all.length > 5)
            reasons += "\n" + qsTr("… and %1 more ports").arg(all.length - 5) + Contro.emptyString
        if (portState === "busy")
            return qsTr("Busy: another program holds the port") + Contro.emptyString + "\n" + reasons
        if (portState === "waiting")
            return qsTr("Waiting for file descriptors: listens by itself once connections close") + Contro.emptyString
                   + "\n" + reasons
        if (portState === "failing")
            return qsTr("Failing: the last connection was refused") + Contro.emptyString + "\n" + reasons
        return qsTr("Serving") + Contro.emptyString
    }

    // Centred on the dot, a tag with a long line of the engine's would reach past the left edge of the list that
    // clips it and lose the words that start each line: it starts at that edge instead.
    function tagLeftmost() {
        for (var clipper = mark.parent; clipper; clipper = clipper.parent) {
            if (clipper.clip)
                return -mark.mapToItem(clipper, 0, 0).x
        }
        return -mark.mapToItem(null, 0, 0).x
    }

    Rectangle {
        objectName: "statusDot"
        anchors.fill: parent
        radius: width / 2
        color: mark.portState === "busy" ? Theme.danger
               : (mark.portState === "failing" || mark.portState === "waiting" ? Theme.warning : Theme.success)
    }

    MouseArea {
        id: markArea
        anchors.fill: parent
        anchors.margins: -5
        hoverEnabled: true
    }

    PortHoverTag {
        objectName: "statusTag"
        z: 20
        visible: markArea.containsMouse
        x: visible ? Math.max(Math.min(0, (mark.width - width) / 2), mark.tagLeftmost()) : 0
        y: mark.tagBelow ? mark.height + 8 : -height - 8
        horizontalAlignment: Text.AlignLeft
        text: mark.tagText()
    }
}
