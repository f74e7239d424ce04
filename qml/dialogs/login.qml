import QtQuick 2.12
import QtQuick.Window 2.12
import Qt.Contro 1.0

// The sign-in card. It is created each time it opens, so it always starts from the saved account.
DialogOverlay {
    id: loginOverlay
    objectName: "loginDialog"
    width: contentPanel.width
    height: contentPanel.height
    focus: true

    function signIn() {
        var account = emailInput.text
        var password = passwordInput.text
        if (account === "" || password === "") {
            messageLine.text = qsTr("The account or password cannot be empty") + Contro.emptyString
            return
        }
        // The card gives way to the spinner; the main window closes it on loginStatus.
        loaderId.source = ""
        loaderId.source = "qrc:/Loading.qml"
        Contro.login(account, password)
    }

    onAccepted: signIn()

    Rectangle {
        id: card
        objectName: "loginCard"
        width: 300
        height: 350
        radius: Theme.radiusDialog
        anchors.centerIn: parent
        color: Theme.white

        Image {
            objectName: "loginCloseButton"
            x: 270
            y: 10
            width: 20
            height: 20
            source: "qrc:/image/close.png"
            KeyFocus {
                name: qsTr("Close") + Contro.emptyString
                onActivated: loaderId.source = ""
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: loaderId.source = ""
            }
        }

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 34
            source: "qrc:/image/personalCenter_logo.png"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 63
            text: qsTr("R5 URAZU") + Contro.emptyString
            font.pixelSize: Theme.fontSmall
            color: Theme.slate
        }
        Text {
            id: messageLine
            objectName: "loginMessage"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            anchors.horizontalCenter: parent.horizontalCenter
            y: 78
            width: parent.width - 20
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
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
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 100
            text: qsTr("Sign in to your account") + Contro.emptyString
            font.pixelSize: Theme.fontDisplay
            font.bold: true
            font.family: Theme.fontFamily
            font.letterSpacing: -1
            color: Theme.ink
        }

        Column {
            x: 23
            y: 138
            spacing: 15

            Rectangle {
                width: 251
                height: 41
                radius: Theme.radiusMedium
                border.color: Theme.line
                border.width: 1
                TextInput {
                    id: emailInput
                    objectName: "emailInput"
                    activeFocusOnTab: true
                    Accessible.name: qsTr("Email") + Contro.emptyString
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    verticalAlignment: TextInput.AlignVCenter
                    font.pixelSize: Theme.fontSmall
                    color: Theme.black
                    selectByMouse: true
                    selectionColor: Theme.selectionGreen
                    clip: true
                    Keys.onEnterPressed: loginOverlay.signIn()
                    Keys.onReturnPressed: loginOverlay.signIn()
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: emailInput.text === ""
                        text: qsTr("Email") + Contro.emptyString
                        font.pixelSize: Theme.fontSmall
                        color: Theme.slate
                    }
                }
            }

            Rectangle {
                width: 251
                height: 41
                radius: Theme.radiusMedium
                border.color: Theme.line
                border.width: 1
                TextInput {
                    id: passwordInput
                    objectName: "passwordInput"
                    activeFocusOnTab: true
                    Accessible.name: qsTr("password") + Contro.emptyString
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 40
                    verticalAlignment: TextInput.AlignVCenter
                    font.pixelSize: Theme.fontSmall
                    color: Theme.black
                    selectByMouse: true
                    selectionColor: Theme.selectionGreen
                    clip: true
                    echoMode: TextInput.Password
                    Keys.onEnterPressed: loginOverlay.signIn()
                    Keys.onReturnPressed: loginOverlay.signIn()
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: passwordInput.text === ""
                        text: qsTr("password") + Contro.emptyString
                        font.pixelSize: Theme.fontSmall
                        color: Theme.slate
                    }
                }
                Image {
                    objectName: "passwordEye"
                    x: 220
                    y: 17
                    source: passwordInput.echoMode === TextInput.Password ? "qrc:/image/invisible.png"
                                                                          : "qrc:/image/visible.png"
                    KeyFocus {
                        name: (passwordInput.echoMode === TextInput.Password ? qsTr("Show password")
                                                                             : qsTr("Hide password")) + Contro.emptyString
                        ringMargin: 4
                        onActivated: parent.toggle()
                    }
                    function toggle() {
                        passwordInput.echoMode = passwordInput.echoMode === TextInput.Password
                                ? TextInput.Normal : TextInput.Password
                    }
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        cursorShape: Qt.PointingHandCursor
                        onClicked: parent.toggle()
                    }
                }
            }

            Item {
                width: 1
                height: 5
            }

            ActionButton {
                objectName: "signInButton"
                width: 251
                height: 41
                radius: Theme.radiusRound
                pressedFill: Theme.accentPressed
                text: qsTr("Sign In") + Contro.emptyString
                onClicked: loginOverlay.signIn()
            }

            // Present but not offered yet: they take no space and cannot be clicked.
            Rectangle {
                objectName: "googleButton"
                visible: false
                width: 156
                height: 35
                radius: Theme.radiusRound
                color: Theme.panelBlue
                Text {
                    anchors.centerIn: parent
                    text: qsTr("Google Login") + Contro.emptyString
                    font.pixelSize: Theme.fontSmall
                }
            }
            Row {
                objectName: "signUpLine"
                visible: false
                spacing: 4
                Text {
                    text: qsTr("Don't have an account yet ?") + Contro.emptyString
                    font.pixelSize: Theme.fontSmall
                    color: Theme.slate
                }
                Text {
                    objectName: "signUpLink"
                    text: qsTr("sign Up") + Contro.emptyString
                    font.pixelSize: Theme.fontSmall
                    font.underline: true
                    color: Theme.accent
                    MouseArea {
                        anchors.fill: parent
                        onClicked: loaderId.source = "qrc:/Register.qml"
                    }
                }
            }
        }
    }

    Component.onCompleted: {
        emailInput.text = Contro.getUserName()
        passwordInput.text = Contro.getPasswordDecode()
        if (emailInput.text === "")
            emailInput.forceActiveFocus()
        else
            passwordInput.forceActiveFocus()
    }
}
