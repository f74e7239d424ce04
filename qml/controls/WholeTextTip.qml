import QtQuick 2.12
import QtQuick.Controls 2.12

// The one tag that shows a cut-short text whole. A popup of the window's overlay, so it is drawn above pages,
// dialogs, rows and graphs alike; above its text, or below it where the window's top leaves no room.
Popup {
    id: tip
    objectName: "wholeTextTip"

    property Item owner: null
    readonly property int maximumWidth: 480

    function showFor(item, text) {
        owner = item
        label.text = text
        var at = item.mapToItem(parent, 0, 0)
        x = Math.max(4, Math.min(at.x, parent.width - width - 4))
        var h = label.implicitHeight + topPadding + bottomPadding
        y = at.y - h - 6 >= 4 ? at.y - h - 6 : at.y + item.height + 6
        open()
    }
    function hideFor(item) {
        if (owner === item) {
            close()
            owner = null
        }
    }

    // The text went away under the pointer (a list refreshed): so does its tag.
    onOwnerChanged: if (!owner) close()
    parent: Overlay.overlay
    width: Math.ceil(Math.min(metrics.advanceWidth, maximumWidth)) + leftPadding + rightPadding
    z: 100
    padding: 0
    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5
    focus: false
    modal: false
    closePolicy: Popup.NoAutoClose
    enter: null
    exit: null

    TextMetrics {
        id: metrics
        font: label.font
        text: label.text
    }

    background: Rectangle {
        color: Theme.ink
        radius: Theme.radiusSmall
    }
    contentItem: Text {
        id: label
        objectName: "wholeTextTipText"
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontSmall
        color: Theme.white
        lineHeight: 1.2
    }
}
