import QtQuick 2.12
import Qt.Contro 1.0

// A fixed notice; either button only closes it.
DialogOverlay {
    id: tipsOverlay
    objectName: "tipsDialog"
    // Opened by "Add new port" while signed out: the notice says to sign in, not that the balance is used up.
    property bool signInFirst: false
    width: contentPanel.width
    height: contentPanel.height
    // Enter answers "Sure", which only closes the notice, as Esc does.
    onAccepted: loaderId.source = ""

    Rectangle {
        width: 500
        height: 150
        radius: Theme.radiusBanner
        anchors.centerIn: parent
        color: Theme.card

        Text {
            x: 30
            y: 20
            text: qsTr("Tips") + Contro.emptyString
            font.pixelSize: Theme.fontHeading
            color: Theme.inkSoft
        }
        Text {
            objectName: "tipsMessage"
            x: mainWindow.languager ? 45 : 30
            y: 60
            width: parent.width - x - 8
            wrapMode: Text.Wrap
            text: (signInFirst ? qsTr("Sign in first to add a proxy port.")
                               : qsTr("Rotating residential proxies has been used up,please renew.")) + Contro.emptyString
            font.pixelSize: Theme.fontLarge
            color: Theme.inkSoft
        }

        Repeater {
            model: [
                { "name": "tipsCancelButton", "label": qsTr("Cancel") + Contro.emptyString, "x": 330 },
                { "name": "tipsSureButton", "label": qsTr("Sure") + Contro.emptyString, "x": 400 }
            ]
            delegate: CardButton {
                objectName: modelData.name
                x: modelData.x
                y: 100
                width: 65
                text: modelData.label
                onClicked: loaderId.source = ""
            }
        }
    }
}
