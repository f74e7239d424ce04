import QtQuick 2.12

// Dark tag shown while the pointer rests on an icon button.
Rectangle {
    property alias text: label.text
    property alias horizontalAlignment: label.horizontalAlignment

    color: Theme.ink
    radius: Theme.radiusSmall
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 10
    visible: false

    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: Theme.fontSmall
        color: Theme.white
        horizontalAlignment: Text.AlignHCenter
        // The status tag carries the engine's text: markup in it is text.
        textFormat: Text.PlainText
        lineHeight: 1.2
    }
}
