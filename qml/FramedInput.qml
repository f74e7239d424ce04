import QtQuick 2.12

// A single-line text input in a rounded frame, with a grey placeholder while empty.
Rectangle {
    id: frame
    property alias text: input.text
    property string placeholder
    property bool password: false
    property int padding: 12

    radius: 6
    border.color: "#e2e6ef"
    border.width: 1

    TextInput {
        id: input
        anchors.fill: parent
        anchors.leftMargin: frame.padding
        anchors.rightMargin: frame.password ? 40 : frame.padding
        verticalAlignment: TextInput.AlignVCenter
        font.pixelSize: 12
        color: "black"
        selectByMouse: true
        selectionColor: "#5ead67"
        clip: true
        echoMode: frame.password ? TextInput.Password : TextInput.Normal
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: input.text === ""
            text: frame.placeholder
            font.pixelSize: 12
            color: "#6d7c90"
        }
    }
}
