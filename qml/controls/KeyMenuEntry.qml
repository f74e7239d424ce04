import QtQuick 2.12
import QtQuick.Templates 2.12 as T

// KeyFocus for an entry of a menu drawn by its card: screen readers hear a menu item.
T.MenuItem {
    id: target

    property string name
    property alias ringRadius: ring.radius
    property alias ringMargin: ring.margin
    signal activated

    anchors.fill: parent
    z: -1
    focusPolicy: Qt.TabFocus
    hoverEnabled: false

    Accessible.name: name
    Accessible.onPressAction: target.activated()

    onClicked: target.activated()
    Keys.onReturnPressed: target.activated()
    Keys.onEnterPressed: target.activated()

    FocusRing {
        id: ring
    }
}
