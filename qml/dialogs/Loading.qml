import QtQuick 2.12

// The busy spinner: five dots chasing each other round a circle. Only the square is drawn; the window stays usable.
Rectangle {
    id: spinner
    objectName: "loadingSpinner"
    property int itemCount: 5
    property int itemSize: 5
    property color itemColor: Theme.white
    property int duration: 2000
    property bool running: visible

    width: 60
    height: 60
    radius: Theme.radiusField
    color: Theme.slateDark

    Item {
        id: track
        anchors.fill: parent
        anchors.margins: 5 + spinner.itemSize / 2

        Repeater {
            model: spinner.itemCount
            delegate: Rectangle {
                id: dot
                // Degrees, 0 at the top, clockwise.
                property real angle: -20 * index
                width: spinner.itemSize
                height: spinner.itemSize
                radius: width / 2
                color: spinner.itemColor
                opacity: 0
                x: track.width / 2 - spinner.itemSize / 2 + (track.width / 2) * Math.sin(angle * Math.PI / 180)
                y: track.height / 2 - spinner.itemSize / 2 - (track.height / 2) * Math.cos(angle * Math.PI / 180)

                SequentialAnimation {
                    running: spinner.running
                    loops: Animation.Infinite
                    PauseAnimation {
                        duration: index * 100
                    }
                    ParallelAnimation {
                        NumberAnimation {
                            target: dot
                            property: "angle"
                            from: -20 * index
                            to: 360 - 20 * index
                            duration: spinner.duration
                            easing.type: Easing.OutCubic
                        }
                        SequentialAnimation {
                            NumberAnimation {
                                target: dot
                                property: "opacity"
                                from: 0
                                to: 1
                                duration: spinner.duration / 8
                            }
                            PauseAnimation {
                                duration: spinner.duration * 3 / 4
                            }
                        }
                    }
                    PauseAnimation {
                        duration: (spinner.itemCount - index) * 100
                    }
                }
            }
        }
    }
}
