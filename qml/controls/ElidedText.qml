import QtQuick 2.12

// A text that may be cut short with "…": while the pointer rests on it cut short, the window shows the whole
// text in a tag above everything else (WholeTextTip). It takes no hover or click from the items around it.
Text {
    id: label

    elide: Text.ElideRight
    // What it shows comes from the engine, the service or the user: markup in it is text.
    textFormat: Text.PlainText

    HoverHandler {
        id: hover
        enabled: label.truncated
        onHoveredChanged: {
            if (typeof mainWindow === "undefined")
                return
            if (hovered)
                mainWindow.showWholeText(label, label.text)
            else
                mainWindow.hideWholeText(label)
        }
    }
    // Hidden with its page or popup while the pointer rests on it: the tag goes too.
    onVisibleChanged: {
        if (!visible && typeof mainWindow !== "undefined")
            mainWindow.hideWholeText(label)
    }
    Component.onDestruction: {
        if (typeof mainWindow !== "undefined")
            mainWindow.hideWholeText(label)
    }
    onTextChanged: {
        if (hover.hovered && typeof mainWindow !== "undefined")
            mainWindow.showWholeText(label, label.text)
    }
}
