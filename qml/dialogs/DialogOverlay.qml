import QtQuick 2.12

// The dimmed layer of a dialog over the content panel; the dialog's card sits on it. Dragging the layer moves the
// window, a click that was no drag emits outsideClicked. A non-interactive overlay takes no clicks, so the page
// beneath stays usable around the card.
// From the keyboard: Tab and Shift+Tab go round the dialog's controls, Enter emits accepted (the dialog's default
// action), Esc emits rejected and closes the dialog unless closesOnEscape is false.
Rectangle {
    id: overlay

    property bool interactive: true
    property bool closesOnEscape: true
    signal outsideClicked
    signal accepted
    signal rejected

    color: Theme.scrim

    Accessible.role: Accessible.Dialog

    Keys.onEscapePressed: {
        overlay.rejected()
        if (overlay.closesOnEscape && typeof loaderId !== "undefined")
            loaderId.source = ""
    }
    Keys.onReturnPressed: overlay.accepted()
    Keys.onEnterPressed: overlay.accepted()
    // Focus on the dialog itself (just opened, or a click on the card): Tab starts at its first control.
    Keys.onTabPressed: fence.focusFirst(true)
    Keys.onBacktabPressed: fence.focusFirst(false)

    FocusFence {
        id: fence
        scope: overlay
    }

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
