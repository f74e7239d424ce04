import QtQuick 2.12
import QtQuick.Window 2.12

// An image cut to a circle (flags). The software renderer draws no shader
// effects, so there the image is shown square rather than not at all.
Item {
    id: root
    property alias source: img.source
    property alias status: img.status
    readonly property bool masked: GraphicsInfo.api !== GraphicsInfo.Software

    width: 20
    height: 20

    Image {
        id: img
        anchors.fill: parent
        sourceSize: Qt.size(40, 40)
        fillMode: Image.PreserveAspectCrop
        smooth: true
        asynchronous: false
        visible: !root.masked
    }

    Rectangle {
        id: circle
        anchors.fill: parent
        radius: width / 2
        visible: false
    }

    Loader {
        anchors.fill: parent
        active: root.masked
        visible: root.masked
        source: "qrc:/RoundMask.qml"
        onLoaded: {
            item.source = img
            item.maskSource = circle
        }
    }
}
