import QtQuick 2.12
import Qt.Contro 1.0
import "livefigures.js" as Live

// Popup under the title bar's user block: account, e-mail, traffic balance and sign-out.
// The main window fills the texts after a successful sign-in (fill()) and reacts to
// exitRequested() by switching its title bar and pages to the signed-out state.
Item {
    id: center
    objectName: "personalCenter"

    property string accountText: "********"
    property string emailText: "********"
    property string balanceText: "***"

    signal exitRequested

    // Balance arrives in thousandths of the unit shown ("G").
    function fill(account, mail, flowBalance) {
        accountText = account
        emailText = mail
        balanceText = (flowBalance / 1000).toFixed(2)
    }

    function signOut() {
        center.visible = false
        center.exitRequested()
        Contro.outlogin()
        Contro.stopS5date()
    }

    x: parent ? parent.width - width - 70 : 0
    y: 60
    width: 222
    height: 210
    z: 30
    visible: false

    CardShadow {
        anchors.fill: card
    }

    Rectangle {
        id: card
        anchors.fill: parent
        color: Theme.white
        radius: Theme.radiusSmall

        // Clicks on the card stay on the card.
        MouseArea {
            anchors.fill: parent
        }

        Row {
            x: 20
            y: 30
            height: 16
            spacing: 8
            Image {
                width: 16
                height: 16
                fillMode: Image.PreserveAspectFit
                source: "qrc:/image/personalCenter_account.png"
            }
            Text {
                objectName: "accountText"
                anchors.verticalCenter: parent.verticalCenter
                width: 160
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSmall
                color: Theme.slate
                text: center.accountText
            }
        }

        Row {
            x: 20
            y: 62
            height: 16
            spacing: 8
            Image {
                width: 16
                height: 16
                fillMode: Image.PreserveAspectFit
                source: "qrc:/image/personalCenter_email.png"
            }
            Text {
                objectName: "emailText"
                anchors.verticalCenter: parent.verticalCenter
                width: 160
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSmall
                color: Theme.slate
                text: center.emailText
            }
        }

        Rectangle {
            objectName: "balanceRow"
            y: 90 - 8
            width: parent.width
            height: 32
            color: balanceArea.containsMouse ? Theme.hoverSoft : Theme.transparent

            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Image {
                    width: 16
                    height: 16
                    fillMode: Image.PreserveAspectFit
                    source: balanceArea.containsMouse ? "qrc:/image/personalCenter_rechargeHover.png"
                                                      : "qrc:/image/personalCenter_rechargeNormal.png"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: Theme.fontSmall
                    color: balanceArea.containsMouse ? Theme.accent : Theme.slate
                    text: qsTr("Traffic Balance:") + Contro.emptyString
                }
                Text {
                    objectName: "balanceText"
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: Theme.fontSmall
                    color: balanceArea.containsMouse ? Theme.accent : Theme.slate
                    text: center.balanceText
                }
                Text {
                    objectName: "balanceUnit"
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: Theme.fontSmall
                    color: balanceArea.containsMouse ? Theme.accent : Theme.slate
                    text: "G"
                }
            }

            MouseArea {
                id: balanceArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: Contro.jumpUrl(Contro.getRechargeUrl())
            }
        }

        // What the ports carried since the sign-in, from the engine's counts: the pool's own count may differ.
        Text {
            objectName: "usageText"
            x: 44
            y: 115
            width: parent.width - x - 12
            elide: Text.ElideRight
            font.pixelSize: Theme.fontTiny
            color: Theme.slate
            text: qsTr("Used since sign-in: ≈ %1")
                  .arg(Live.bytes(Contro.portFigures ? Contro.portFigures.trafficBytes : 0)) + Contro.emptyString
        }
        Text {
            objectName: "usageNote"
            x: 44
            y: 131
            width: parent.width - x - 12
            elide: Text.ElideRight
            font.pixelSize: Theme.fontTiny
            color: Theme.mist
            text: qsTr("An estimate from this computer's counts") + Contro.emptyString
        }

        Rectangle {
            y: 160
            x: 15
            width: parent.width - 30
            height: 1
            color: Theme.line
        }

        Rectangle {
            objectName: "exitRow"
            y: 174 - 8
            width: parent.width
            height: 32
            color: exitArea.containsMouse ? Theme.hoverSoft : Theme.transparent

            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Image {
                    width: 16
                    height: 16
                    fillMode: Image.PreserveAspectFit
                    source: exitArea.containsMouse ? "qrc:/image/personalCenter_logoutHover.png"
                                                   : "qrc:/image/personalCenter_logoutNormal.png"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: Theme.fontSmall
                    color: exitArea.containsMouse ? Theme.accent : Theme.slate
                    text: qsTr("Exit") + Contro.emptyString
                }
            }

            MouseArea {
                id: exitArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: center.signOut()
            }
        }
    }
}
