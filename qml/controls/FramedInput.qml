import QtQuick 2.12

// A single-line text input in a rounded frame, with a grey placeholder while empty.
Rectangle {
    id: frame
    property alias text: input.text
    property string placeholder
    property bool password: false
    property int padding: 12

    radius: Theme.radiusMedium
    border.color: Theme.line
    border.width: 1

    TextInput {
        id: input
        anchors.fill: parent
        activeFocusOnTab: true
        Accessible.name: frame.placeholder
        anchors.leftMargin: frame.padding
        anchors.rightMargin: frame.password ? 40 : frame.padding
        verticalAlignment: TextInput.AlignVCenter
        font.pixelSize: Theme.fontSmall
        color: Theme.black
        selectByMouse: true
        selectionColor: Theme.selectionGreen
        clip: true
        echoMode: frame.password ? TextInput.Password : TextInput.Normal
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: input.text === ""
            text: frame.placeholder
            font.pixelSize: Theme.fontSmall
            color: Theme.slate
        }
    }
}
