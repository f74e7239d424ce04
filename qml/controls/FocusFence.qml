import QtQuick 2.12
import QtQuick.Window 2.12

// Keeps Tab and Shift+Tab inside a dialog or card while it is shown: leaving its last control goes round to its
// first, and back from its first to its last, instead of to the page beneath.
Item {
    id: fence

    // The item whose controls Tab cycles through; the fence lies inside it.
    property Item scope: parent
    property bool active: scope ? scope.visible : false
    // The last item inside the scope that held focus.
    property Item lastInside: null

    function holds(item) {
        for (var p = item; p; p = p.parent) {
            if (p === scope)
                return true
        }
        return false
    }

    // The first and last control of the scope in Tab order.
    function ends() {
        var first = null
        var last = null
        var item = scope.nextItemInFocusChain(true)
        for (var n = 0; item && holds(item) && n < 500; ++n) {
            if (item === first)
                break
            if (!first)
                first = item
            last = item
            item = item.nextItemInFocusChain(true)
        }
        return [first, last]
    }

    function bringBack(left, to, backwards) {
        if (fence.Window.window && fence.Window.window.activeFocusItem === left)
            to.forceActiveFocus(backwards ? Qt.BacktabFocusReason : Qt.TabFocusReason)
    }

    function focusFirst(forward) {
        var e = ends()
        var to = forward ? e[0] : e[1]
        if (to)
            to.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        return to !== null
    }

    Connections {
        target: fence.Window.window
        function onActiveFocusItemChanged() {
            if (!fence.active || !fence.scope)
                return
            var now = fence.Window.window.activeFocusItem
            if (now && fence.holds(now)) {
                fence.lastInside = now
                return
            }
            // Only a Tab step lands on a Tab stop; a click elsewhere (the page beside a non-modal card) is let be.
            if (!now || !now.activeFocusOnTab || !fence.lastInside)
                return
            var e = fence.ends()
            if (!e[0])
                return
            var backwards = fence.lastInside === e[0] && fence.lastInside !== e[1]
            // Once the step that left has finished: moving the focus from inside it would be undone by it.
            Qt.callLater(fence.bringBack, now, backwards ? e[1] : e[0], backwards)
        }
    }
}
