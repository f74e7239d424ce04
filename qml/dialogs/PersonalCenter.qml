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

    // Opened from the keyboard: its first entry takes the focus.
    function focusFirst() {
        centerFence.focusFirst(true)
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
    // The note wraps rather than being cut: a second line moves the separator and "Exit" down with the card.
    readonly property real noteExtra: Math.max(0, Math.ceil(usageNote.y + usageNote.height + 14) - 160)
    height: 210 + noteExtra
    z: 30
    visible: false

    CardShadow {
        anchors.fill: card
    }

    // Opened from the keyboard, the focus goes in; Esc closes it (the main window).
    Keys.onTabPressed: centerFence.focusFirst(true)
    Keys.onBacktabPressed: centerFence.focusFirst(false)
    FocusFence {
        id: centerFence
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
            ElidedText {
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
            ElidedText {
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

            KeyFocus {
                objectName: "balanceRowKey"
                name: qsTr("Traffic Balance:") + " " + center.balanceText + " G" + Contro.emptyString
                Accessible.description: qsTr("Opens the recharge page") + Contro.emptyString
                ringMargin: -2
                ringRadius: 3
                onActivated: Contro.jumpUrl(Contro.getRechargeUrl())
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
        ElidedText {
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
        ElidedText {
            id: usageNote
            objectName: "usageNote"
            x: 44
            y: 131
            width: parent.width - x - 12
            wrapMode: Text.Wrap
            maximumLineCount: 2
            font.pixelSize: Theme.fontTiny
            color: Theme.mist
            text: qsTr("An estimate from this computer's counts") + Contro.emptyString
        }

        Rectangle {
            y: 160 + center.noteExtra
            x: 15
            width: parent.width - 30
            height: 1
            color: Theme.line
        }

        Rectangle {
            objectName: "exitRow"
            y: 174 - 8 + center.noteExtra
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

            KeyFocus {
                objectName: "exitRowKey"
                name: qsTr("Exit") + Contro.emptyString
                ringMargin: -2
                ringRadius: 3
                onActivated: center.signOut()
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
