import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12

ApplicationWindow {
    objectName: "mainWindow"
    width: 1280
    height: 815
    visible: true
    flags: Qt.Window | Qt.FramelessWindowHint
}
