import QtQuick 2.12
import Qt.Contro 1.0

// The registration card: a form only. Sign-up happens on the service's web site, so nothing here calls the
// controller; the links lead back to the sign-in card.
DialogOverlay {
    id: registerOverlay
    objectName: "registerDialog"
    width: contentPanel.width
    height: contentPanel.height

    Rectangle {
        id: card
        width: 300
        height: 421
        radius: Theme.radiusCard
        anchors.centerIn: parent
        color: Theme.white

        Image {
            objectName: "registerCloseButton"
            anchors.top: parent.top
            anchors.topMargin: 15
            anchors.right: parent.right
            anchors.rightMargin: 15
            width: 14
            height: 14
            source: "qrc:/image/close.png"
            KeyFocus {
                name: qsTr("Close") + Contro.emptyString
                onActivated: loaderId.source = ""
            }
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                cursorShape: Qt.PointingHandCursor
                onClicked: loaderId.source = ""
            }
        }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 85
            height: 80
            Image {
                anchors.centerIn: parent
                source: "qrc:/image/personalCenter_logo.png"
            }
        }

        Text {
            id: messageLine
            objectName: "registerMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 73
            color: Theme.errorText
            font.pixelSize: Theme.fontBody
            visible: text !== ""
            onTextChanged: {
                if (text !== "")
                    messageTimer.restart()
            }
            Timer {
                id: messageTimer
                interval: 5000
                onTriggered: messageLine.text = ""
            }
        }

        Column {
            x: 23
            y: 95
            width: parent.width - 46
            spacing: 10

            Text {
                text: "Join Davovedi Today"
                font.pixelSize: Theme.fontHeading
                font.bold: true
                color: Theme.ink
            }

            FramedInput {
                width: parent.width
                height: 42
                placeholder: qsTr("name@example.com") + Contro.emptyString
            }

            FramedInput {
                id: passwordField
                width: parent.width
                height: 42
                placeholder: qsTr("password") + Contro.emptyString
                password: true
                Image {
                    objectName: "registerPasswordEye"
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    source: passwordField.password ? "qrc:/image/invisible.png" : "qrc:/image/visible.png"
                    KeyFocus {
                        name: (passwordField.password ? qsTr("Show password") : qsTr("Hide password"))
                              + Contro.emptyString
                        ringMargin: 4
                        onActivated: passwordField.password = !passwordField.password
                    }
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        cursorShape: Qt.PointingHandCursor
                        onClicked: passwordField.password = !passwordField.password
                    }
                }
            }

            Row {
                spacing: 10
                FramedInput {
                    width: 121
                    height: 42
                    padding: 8
                    placeholder: qsTr("Verification Code") + Contro.emptyString
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 86
                    height: 31
                    radius: Theme.radiusSmall
                    border.color: Theme.line
                    border.width: 1
                }
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    source: "qrc:/image/refresh.png"
                }
            }

            Rectangle {
                width: 251
                height: 41
                radius: Theme.radiusRound
                color: Theme.accent
                Text {
                    anchors.centerIn: parent
                    text: qsTr("Sgin Up") + Contro.emptyString
                    color: Theme.white
                    font.pixelSize: Theme.fontSmall
                }
            }

            Column {
                spacing: 2
                Text {
                    width: 236
                    wrapMode: Text.WrapAnywhere
                    text: qsTr("Your personal data shall be processed in accordancewith our?") + Contro.emptyString
                    font.pixelSize: Theme.fontSmall
                    color: Theme.slate
                }
                Text {
                    text: qsTr("Privary Policy") + Contro.emptyString
                    font.pixelSize: Theme.fontSmall
                    font.underline: true
                    color: Theme.accent
                }
            }

            Row {
                spacing: 4
                Text {
                    text: qsTr("Already have an account ?") + Contro.emptyString
                    font.pixelSize: Theme.fontSmall
                    color: Theme.slate
                }
                Text {
                    objectName: "signInLink"
                    text: qsTr("sign In") + Contro.emptyString
                    font.pixelSize: Theme.fontSmall
                    font.underline: true
                    color: Theme.accent
                    KeyFocus {
                        name: parent.text
                        ringMargin: 3
                        onActivated: loaderId.source = "qrc:/login.qml"
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: loaderId.source = "qrc:/login.qml"
                    }
                }
            }
        }
    }
}
