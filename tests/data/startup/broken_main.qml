import QtQuick 2.15
import QtQuick.Window 2.15

// Does not compile: the loader must yield no root object.
Window {
    visible: false
    width: = 10
}
