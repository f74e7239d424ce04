import QtQuick 2.12

// The dimmed layer of a dialog over the content panel; the dialog's card sits on it. Dragging the layer moves the
// window, a click that was no drag emits outsideClicked. A non-interactive overlay takes no clicks, so the page
// beneath stays usable around the card.
Rectangle {
    id: overlay

    property bool interactive: true
    signal outsideClicked

    color: Theme.scrim

    MouseArea {
        anchors.fill: parent
        enabled: overlay.interactive
        acceptedButtons: Qt.LeftButton
        property point pressPoint: Qt.point(0, 0)
        property bool moved: false
        onPressed: {
            pressPoint = Qt.point(mouse.x, mouse.y)
            moved = false
        }
        onPositionChanged: {
            if (!pressed)
                return
            var dx = mouse.x - pressPoint.x
            var dy = mouse.y - pressPoint.y
            if (dx !== 0 || dy !== 0) {
                moved = true
                mainWindow.dragWindow(dx, dy)
            }
        }
        onClicked: {
            if (!moved)
                overlay.outsideClicked()
        }
    }
}
