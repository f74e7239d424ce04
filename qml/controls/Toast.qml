import QtQuick 2.12

// A short message over the window: a tick or a cross above the text. show() puts it up for three seconds, then it
// fades. The icon is kept per message, so a toast still fading never changes its icon.
Rectangle {
    id: toast

    property bool success: true
    property alias text: label.text
    property alias textObjectName: label.objectName
    property alias wrapMode: label.wrapMode
    // Room left and right of the text, together.
    property int textMargin: 20

    function show(ok, message) {
        success = ok
        label.text = message
        animation.restart()
    }

    width: 180
    height: 140
    radius: Theme.radiusCard
    color: Theme.slateDark
    opacity: 0
    // Read out as a notice while it shows.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text
    Accessible.ignored: opacity === 0

    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 30
        source: toast.success ? "qrc:/image/true.png" : "qrc:/image/false.png"
    }
    Text {
        id: label
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 30
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - toast.textMargin
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.white
        font.pixelSize: Theme.fontMedium
    }
    SequentialAnimation {
        id: animation
        PropertyAction {
            target: toast
            property: "opacity"
            value: 1
        }
        PauseAnimation {
            duration: 3000
        }
        NumberAnimation {
            target: toast
            property: "opacity"
            to: 0
            duration: 500
        }
    }
}
