import QtQuick 2.12

// Keeps at most one of the DTExclusiveButtons bound to it checked: checking one unchecks the one checked before.
// current is the checked one (or null); setting it checks that button.
QtObject {
    id: group

    property QtObject current: null
    // Each bound button with the handler connected to it, so that unbinding disconnects exactly that.
    property var bindings: []

    onCurrentChanged: {
        if (current && !current.checked)
            current.checked = true
        for (var i = 0; i < bindings.length; ++i) {
            var item = bindings[i].item
            if (item !== current && item.checked)
                item.checked = false
        }
    }

    function follow(item) {
        if (item.checked)
            current = item
        else if (current === item)
            current = null
    }

    function bindCheckable(item) {
        if (!item)
            return
        for (var i = 0; i < bindings.length; ++i) {
            if (bindings[i].item === item)
                return
        }
        var handler = function () { group.follow(item) }
        bindings.push({ item: item, handler: handler })
        item.checkedChanged.connect(handler)
        if (item.checked)
            follow(item)
    }

    function unbindCheckable(item) {
        for (var i = 0; i < bindings.length; ++i) {
            if (bindings[i].item === item) {
                item.checkedChanged.disconnect(bindings[i].handler)
                bindings.splice(i, 1)
                break
            }
        }
        if (current === item)
            current = null
    }
}
