import QtQuick 2.12
import QtQuick.Templates 2.12 as T

// KeyFocus for a tab drawn by its control: screen readers hear a page tab and whether it is the chosen one.
// checked follows the control; pressing checks it, as activated() does for the control.
T.TabButton {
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
    // Qt fills these in only while a reader is attached at start-up; bound here they hold in every case.
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: target.activated()
    Accessible.onToggleAction: target.activated()

    onClicked: target.activated()
    Keys.onReturnPressed: target.activated()
    Keys.onEnterPressed: target.activated()

    FocusRing {
        id: ring
    }
}
