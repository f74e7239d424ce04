import QtQuick 2.12

// The one clickable button of the documents: a rounded fill with a centred label or icon. The fill follows the
// mouse (resting, hovered, pressed); presets such as PageButton and WindowButton set the look once.
Rectangle {
    id: button

    property alias text: label.text
    property alias textObjectName: label.objectName
    property alias textColor: label.color
    property alias fontSize: label.font.pixelSize
    property url iconSource
    property color fill: Theme.accent
    property color hoverFill: fill
    property color pressedFill: hoverFill
    readonly property alias hovered: area.containsMouse
    readonly property alias pressed: area.pressed
    property alias cursorShape: area.cursorShape
    // Only buttons that change on hover take hover events, so the item beneath keeps its own hover state.
    property alias hoverEnabled: area.hoverEnabled
    // What a screen reader says for it: its label, or a name of its own where it shows only an icon.
    property string accessibleName: label.text
    property alias focusRingColor: keyFocus.ringColor
    property alias keyFocusObjectName: keyFocus.objectName
    signal clicked

    color: area.pressed ? pressedFill : (area.containsMouse ? hoverFill : fill)

    KeyFocus {
        id: keyFocus
        name: button.accessibleName
        onActivated: button.clicked()
    }

    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: Theme.fontSmall
        color: Theme.white
    }
    Image {
        anchors.centerIn: parent
        source: button.iconSource
        visible: button.iconSource.toString() !== ""
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: false
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
