import QtQuick 2.12
import QtQuick.Controls 2.12

// The port list's vertical scroll bar, in a document of its own: the list page makes it when the list first has
// rows, so that a window without ports (every start before signing in) does not load the Controls module for it.
// Made with the list as its parent, it is what the list would attach itself.
ScrollBar {
    id: bar

    property Flickable flickable

    Component.onCompleted: flickable.ScrollBar.vertical = bar
}
