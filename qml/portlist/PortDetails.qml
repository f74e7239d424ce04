import QtQuick 2.12
import Qt.Contro 1.0
import Qt.Clipboard 1.0
import "livefigures.js" as Live

// The area under an opened row: what its ports do right now, a graph of the last minute, a test through the
// pool and the row's proxy lines. The page keeps the test results, so that they outlive a refresh of the list.
Rectangle {
    id: details

    property var item
    property var listPage
    // The row's figures, as PortStatsModel.configuration() gives them.
    property var live: ({})
    readonly property real zw: listPage ? listPage.zw : 1
    readonly property int configIndex: item ? item.qindex : -1
    readonly property bool sticky: item ? item.qsessiontype !== 1 : false
    readonly property var test: listPage && listPage.testRevision >= 0 ? listPage.testState(configIndex) : ({})

    height: 122
    color: Theme.panelBlue

    Clipboard {
        id: clipboard
    }

    function stateText() {
        var state = live && live.state ? live.state : ""
        if (state === "busy")
            return qsTr("Busy: another program holds the port") + Contro.emptyString
        if (state === "waiting")
            return qsTr("Waiting for file descriptors: listens by itself once connections close") + Contro.emptyString
        if (state === "failing")
            return qsTr("Failing: the last connection was refused") + Contro.emptyString
        if (state === "serving")
            return qsTr("Serving") + Contro.emptyString
        return qsTr("Waiting for the engine's figures") + Contro.emptyString
    }

    function sessionText() {
        if (!sticky)
            return qsTr("Rotating: a new exit for every connection") + Contro.emptyString
        var sessions = live && live.sessions ? live.sessions : []
        var first = sessions.length > 0 ? sessions[0] : ""
        if (first === "")
            return qsTr("Sticky: none yet (opened with the first connection)") + Contro.emptyString
        if (sessions.length > 1)
            return qsTr("Sticky: %1 and %2 more").arg(first).arg(sessions.length - 1) + Contro.emptyString
        return qsTr("Sticky: %1").arg(first) + Contro.emptyString
    }

    function lastErrorText() {
        if (!live || !live.lastError)
            return qsTr("None") + Contro.emptyString
        var when = live.lastErrorTime ? Qt.formatTime(live.lastErrorTime, "HH:mm:ss") : ""
        return (when !== "" ? when + "  " : "") + live.lastError
    }

    function testText() {
        if (!test || test.running)
            return ""
        var r = test.result
        if (!r)
            return ""
        if (r.ok) {
            var area = [r.country, r.state, r.city].filter(function (part) { return part && part !== "" }).join(", ")
            return qsTr("Exit %1").arg(r.ip) + (area !== "" ? "  ·  " + area : "") + Contro.emptyString
        }
        if (r.reason === "engine")
            return qsTr("The engine did not answer: %1").arg(r.error) + Contro.emptyString
        if (r.reason === "timeout")
            return qsTr("No answer within %1 s").arg(r.error) + Contro.emptyString
        if (r.reason === "signedOut")
            return qsTr("Sign in to test a port") + Contro.emptyString
        if (r.status > 0)
            return qsTr("Failed (%1): %2").arg(r.status).arg(r.error) + Contro.emptyString
        return qsTr("Failed: %1").arg(r.error) + Contro.emptyString
    }

    // Why the result shown no longer tells how the port goes out: "session" when the exit was switched since,
    // "config" when the port's settings changed. "" while it is current.
    readonly property string testStale: test && !test.running && test.result && test.stale ? test.stale : ""

    function testTimeText() {
        return test && test.at ? Qt.formatTime(test.at, "HH:mm:ss") + "  " : ""
    }

    function testDetailText() {
        var r = test && !test.running ? test.result : null
        if (r && testStale === "session")
            return qsTr("Out of date: the exit IP has changed since this test. Test again.") + Contro.emptyString
        if (r && testStale === "config")
            return qsTr("Out of date: the port's settings changed since this test. Test again.") + Contro.emptyString
        if (!r || !r.ok)
            return ""
        var session = r.session !== "" ? qsTr("Session %1").arg(r.session) : qsTr("No session (rotating)")
        return session + "  ·  " + qsTr("Round trip %1").arg(r.roundTripMs < 1 ? "< 1 ms" : Live.duration(r.roundTripMs)) + "  ·  "
            + qsTr("Port %1").arg(r.port) + Contro.emptyString
    }

    function figureLabel(key) {
        switch (key) {
        case "figureState":
            return qsTr("Status") + Contro.emptyString
        case "figureOpen":
            return qsTr("Open connections") + Contro.emptyString
        case "figureRate":
            return qsTr("Now") + Contro.emptyString
        case "figureBytes":
            return qsTr("This session") + Contro.emptyString
        case "figureSession":
            return qsTr("Session") + Contro.emptyString
        default:
            return qsTr("Last error") + Contro.emptyString
        }
    }

    function figureValue(key) {
        switch (key) {
        case "figureState":
            return stateText()
        case "figureOpen":
            return String(live && live.open !== undefined ? live.open : 0)
        case "figureRate":
            return "↑ " + Live.rate(live.rateUp) + "    ↓ " + Live.rate(live.rateDown)
        case "figureBytes":
            return "↑ " + Live.bytes(live.bytesUp) + "    ↓ " + Live.bytes(live.bytesDown)
        case "figureSession":
            return sessionText()
        default:
            return lastErrorText()
        }
    }

    function copyLines(form) {
        var text = Contro.proxyLines(configIndex, form)
        clipboard.setText(text)
        if (typeof mainWindow !== "undefined")
            mainWindow.showToast(true, qsTr("Copy success!") + Contro.emptyString)
    }

    // The row's line above stays; the area closes with the line of its own below.
    MouseArea {
        anchors.fill: parent
    }

    // ---- Figures ----
    Column {
        id: figureList
        objectName: "liveFigures"
        x: 58 * details.zw
        y: 12
        spacing: 4

        Repeater {
            // Fixed, so that the rows (and a tag shown for one of them) stay while the figures change.
            model: ["figureState", "figureOpen", "figureRate", "figureBytes", "figureSession", "figureError"]
            delegate: Row {
                spacing: 14
                height: 14
                ElidedText {
                    width: 104
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.fontTiny
                    color: Theme.slate
                    text: details.figureLabel(modelData)
                }
                // A value cut short shows whole in the window's tag, above the graph and the rows.
                ElidedText {
                    id: value
                    objectName: modelData
                    width: graphBox.x - figureList.x - 118 - 20
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.fontTiny
                    color: modelData === "figureError" && details.live && details.live.lastError ? Theme.danger
                                                                                               : Theme.ink
                    text: details.figureValue(modelData)
                }
            }
        }
    }

    // ---- Graph of the last minute ----
    Item {
        id: graphBox
        x: 540 * details.zw
        y: 10
        width: 230 * details.zw
        height: 102

        Text {
            id: graphTitle
            font.pixelSize: Theme.fontTiny
            color: Theme.slate
            text: qsTr("Last minute") + Contro.emptyString
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            Text {
                font.pixelSize: Theme.fontTiny
                color: Theme.success
                text: "↑ " + qsTr("up") + Contro.emptyString
            }
            Text {
                font.pixelSize: Theme.fontTiny
                color: Theme.accent
                text: "↓ " + qsTr("down") + Contro.emptyString
            }
        }

        Rectangle {
            id: plotFrame
            y: 18
            width: parent.width
            height: 70
            color: Theme.white
            border.width: 1
            border.color: Theme.line
            radius: Theme.radiusSmall

            Canvas {
                id: graph
                objectName: "liveGraph"
                anchors.fill: parent
                anchors.margins: 4
                // Read only while the row is open, with each reply.
                readonly property var series: {
                    var model = Contro.portFigures
                    return details.visible && model && model.revision >= 0 ? model.history(details.configIndex)
                                                                           : ({})
                }
                property var up: series.up ? series.up : []
                property var down: series.down ? series.down : []
                property real peak: series.peak ? series.peak : 0
                onUpChanged: requestPaint()
                onWidthChanged: requestPaint()

                function plot(ctx, values, colour) {
                    if (values.length < 2 || peak <= 0)
                        return
                    var step = width / 59
                    var x0 = width - (values.length - 1) * step
                    ctx.beginPath()
                    for (var i = 0; i < values.length; ++i) {
                        var x = x0 + i * step
                        var y = height - 1 - (height - 2) * values[i] / peak
                        if (i === 0)
                            ctx.moveTo(x, y)
                        else
                            ctx.lineTo(x, y)
                    }
                    ctx.strokeStyle = colour
                    ctx.lineWidth = 1.5
                    ctx.stroke()
                }

                onPaint: {
                    var ctx = getContext("2d")
                    ctx.clearRect(0, 0, width, height)
                    plot(ctx, down, Theme.accent)
                    plot(ctx, up, Theme.success)
                }
            }
        }

        Text {
            objectName: "graphPeak"
            anchors.top: plotFrame.bottom
            anchors.topMargin: 2
            font.pixelSize: Theme.fontTiny
            color: Theme.slate
            text: qsTr("Peak %1").arg(Live.rate(graph.peak)) + Contro.emptyString
        }
    }

    // ---- Test and proxy lines ----
    Column {
        x: graphBox.x + graphBox.width + 30 * details.zw
        y: 10
        width: details.width - x - 20
        spacing: 6

        Row {
            spacing: 10
            ActionButton {
                objectName: "testPort"
                width: 66
                height: 22
                radius: Theme.radiusTag
                fill: details.test && details.test.running ? Theme.slateMid : Theme.accent
                hoverEnabled: true
                hoverFill: Theme.accentPressed
                fontSize: Theme.fontTiny
                text: qsTr("Test") + Contro.emptyString
                onClicked: if (!(details.test && details.test.running)) details.listPage.testPort(details.item)
            }
            Text {
                objectName: "testRunning"
                anchors.verticalCenter: parent.verticalCenter
                visible: details.test && details.test.running === true
                font.pixelSize: Theme.fontTiny
                color: Theme.slate
                text: qsTr("Fetching the IP echo through the port…") + Contro.emptyString
            }
        }

        ElidedText {
            objectName: "testResult"
            width: parent.width
            visible: text !== ""
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: Theme.fontTiny
            color: details.testStale !== "" ? Theme.slate
                   : details.test && details.test.result && !details.test.result.ok ? Theme.danger : Theme.ink
            text: details.testText() !== "" ? details.testTimeText() + details.testText() : ""
        }
        ElidedText {
            objectName: "testDetail"
            width: parent.width
            visible: text !== ""
            elide: Text.ElideRight
            font.pixelSize: Theme.fontTiny
            color: details.testStale !== "" ? Theme.ink : Theme.slate
            text: details.testDetailText()
        }

        Row {
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: Theme.fontTiny
                color: Theme.slate
                text: qsTr("Copy") + Contro.emptyString
            }
            Repeater {
                model: [
                    { key: "copyPlain", label: "IP:PORT" },
                    { key: "copyHttp", label: "HTTP" },
                    { key: "copySocks", label: "SOCKS5" }
                ]
                delegate: ActionButton {
                    objectName: modelData.key
                    width: 62
                    height: 22
                    radius: Theme.radiusTag
                    fill: Theme.white
                    hoverEnabled: true
                    hoverFill: Theme.hoverSoft
                    border.width: 1
                    border.color: Theme.line
                    textColor: Theme.ink
                    fontSize: Theme.fontTiny
                    text: modelData.label
                    onClicked: details.copyLines(index)
                }
            }
        }
    }
}
