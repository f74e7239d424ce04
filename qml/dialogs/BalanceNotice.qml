import QtQuick 2.12
import Qt.Contro 1.0

// Told once per sign-in when the pool refuses a port because the traffic balance is used up.
Item {
    id: notice
    objectName: "balanceNotice"

    visible: false
    z: 30

    width: 420
    height: 160

    CardShadow {
        anchors.fill: card
        round: true
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: Theme.radiusPill
        color: Theme.card

        Accessible.role: Accessible.AlertMessage
        Accessible.name: qsTr("Traffic balance used up") + Contro.emptyString
        Keys.onEscapePressed: notice.visible = false
        // Enter answers "Later": nothing opens by a stray key.
        Keys.onReturnPressed: notice.visible = false
        Keys.onEnterPressed: notice.visible = false
        Keys.onTabPressed: noticeFence.focusFirst(true)
        Keys.onBacktabPressed: noticeFence.focusFirst(false)
        FocusFence {
            id: noticeFence
            scope: notice
        }

        // The card keeps its clicks from the list beneath.
        MouseArea {
            anchors.fill: parent
            onPressed: card.forceActiveFocus()
        }

        Text {
            x: 22
            y: 22
            font.pixelSize: Theme.fontHeading
            color: Theme.inkSoft
            text: qsTr("Traffic balance used up") + Contro.emptyString
        }

        Text {
            objectName: "balanceNoticeText"
            x: 22
            y: 56
            width: parent.width - 44
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontBody
            color: Theme.inkSoft
            text: qsTr("The pool refuses the connections of your ports because the traffic balance is used up. Recharge to go on.") + Contro.emptyString
        }

        CardButton {
            objectName: "balanceNoticeLater"
            x: parent.width - 190
            y: 120
            width: 70
            text: qsTr("Later") + Contro.emptyString
            onClicked: notice.visible = false
        }

        CardButton {
            objectName: "balanceNoticeRecharge"
            x: parent.width - 110
            y: 120
            width: 88
            text: qsTr("Recharge") + Contro.emptyString
            onClicked: {
                notice.visible = false
                Contro.jumpUrl(Contro.getRechargeUrl())
            }
        }
    }
}
