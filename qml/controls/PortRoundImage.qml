import QtQuick 2.12

// An image cut to a circle (flags), by the "round" image provider: once per image, on the CPU, with no effect
// and no render target per flag, so that either renderer draws it round.
Item {
    id: root
    property url source
    property alias status: img.status

    width: 20
    height: 20

    Image {
        id: img
        anchors.fill: parent
        source: root.source.toString() !== ""
                ? "image://round/" + encodeURIComponent(root.source.toString()) : root.source
        sourceSize: Qt.size(40, 40)
        fillMode: Image.PreserveAspectCrop
        smooth: true
        asynchronous: false
    }
}
