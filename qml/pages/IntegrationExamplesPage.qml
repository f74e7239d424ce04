import QtQuick 2.12
import QtQuick.Controls 2.12
import Qt.Contro 1.0
import Qt.ProxyServerInfo 1.0

// Ready-made code that sends traffic through a local proxy port, in ten languages.
// Lives in the content panel; only hidden and shown, so the chosen tab persists.
Item {
    id: examples
    objectName: "integrationExamplesPage"

    // Tab names are language keys of the examples and stay in English.
    readonly property var languages: ["Shell", "Node.js", "Java", "C#", "VB", "PHP", "Python", "Ruby", "Perl", "Go"]
    property string language: "Shell"

    // The examples name one of the user's ports, so that a copied example works: the one picked here, else the
    // first of the list. Without ports they show the default endpoint.
    readonly property var portItems: typeof listPage !== "undefined" ? listPage.listModel : []
    readonly property var ports: {
        var out = []
        for (var i = 0; i < portItems.length; ++i) {
            if (portItems[i])
                out.push(portItems[i].qProxyport)
        }
        return out
    }
    readonly property var portTexts: {
        var texts = []
        for (var i = 0; i < portItems.length; ++i) {
            var item = portItems[i]
            if (item)
                texts.push(item.qProxyport + (item.qProxyName !== "" ? "  " + item.qProxyName : ""))
        }
        return texts
    }
    property int pickedPort: 0
    readonly property int port: ports.indexOf(pickedPort) >= 0 ? pickedPort : (ports.length > 0 ? ports[0] : 0)
    // A picked port that went away: back to the first, shown by the placeholder.
    onPortsChanged: {
        if (pickedPort !== 0 && ports.indexOf(pickedPort) < 0) {
            pickedPort = 0
            portCombo.currentText = ""
        }
    }

    function showExample() {
        codeText.text = ProxyServerInfo.setApiExampleForPort(language, port)
    }
    onPortChanged: showExample()
    Component.onCompleted: showExample()

    Item {
        id: page
        x: 25
        y: 150
        width: examples.width - 50
        height: examples.height - 215

        PageBackLink {
            objectName: "examplesBack"
            onClicked: mainWindow.showListPage()
        }

        Rectangle {
            id: card
            y: 30
            width: page.width
            height: page.height
            radius: Theme.radiusCard
            border.color: Theme.line
            color: Theme.white

            Text {
                x: 20
                y: 15
                text: qsTr("Intrgrate Proxy Manager with your code") + Contro.emptyString
                font.pixelSize: Theme.fontBody
                font.bold: true
                color: Theme.ink
            }

            Row {
                objectName: "examplesPortPicker"
                anchors.right: parent.right
                anchors.rightMargin: 20
                y: 8
                spacing: 10
                visible: examples.ports.length > 0

                Text {
                    height: 30
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.fontSmall
                    color: Theme.ink
                    text: qsTr("Proxy port") + Contro.emptyString
                }
                DTCombox3 {
                    id: portCombo
                    objectName: "examplesPortCombo"
                    width: 198
                    height: 30
                    editEnbale: false
                    popupHeightEnd: false
                    placeholderText: examples.portTexts[examples.ports.indexOf(examples.port)] || ""
                    model: examples.portTexts
                    onChosen: examples.pickedPort = examples.ports[index]
                }
            }

            DTExclusiveGroup {
                id: languageGroup
            }

            Row {
                x: 20
                y: 60
                spacing: 15

                Repeater {
                    model: examples.languages
                    DTExclusiveButton {
                        objectName: "exampleTab_" + modelData
                        width: 73
                        height: 24
                        radius: Theme.radiusChip
                        text: modelData
                        checked: index === 0
                        exclusiveGroup: languageGroup
                        onCheckedChanged: {
                            if (checked) {
                                examples.language = modelData
                                examples.showExample()
                            }
                        }
                    }
                }
            }

            Rectangle {
                id: codeBox
                x: 20
                y: 100
                width: card.width - 40
                height: card.height - 125
                radius: Theme.radiusCard
                border.color: Theme.line
                clip: true

                Flickable {
                    id: codeFlick
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.rightMargin: 90
                    contentWidth: width
                    contentHeight: codeText.paintedHeight + 8
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.vertical: ScrollBar {}

                    TextEdit {
                        id: codeText
                        objectName: "exampleCodeText"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Example code for %1").arg(examples.language) + Contro.emptyString
                        width: codeFlick.width
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.RichText
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: Theme.fontMedium
                        color: Theme.white
                        selectionColor: Theme.selectionLavender
                        selectedTextColor: Theme.ink
                    }
                }

                ActionButton {
                    id: copyButton
                    objectName: "examplesCopy"
                    width: 58
                    height: 25
                    radius: Theme.radiusDialog
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.topMargin: 20
                    anchors.rightMargin: 20
                    fill: Theme.white
                    hoverEnabled: true
                    hoverFill: Theme.slate
                    border.color: hovered ? Theme.slate : Theme.line
                    text: qsTr("Copy") + Contro.emptyString
                    textColor: hovered ? Theme.white : Theme.ink
                    onClicked: {
                        // The whole example, whatever part the user had selected.
                        codeText.selectAll()
                        codeText.copy()
                        codeText.deselect()
                        mainWindow.showToast(true, qsTr("Copy success!"))
                    }
                }
            }
        }
    }
}
