import QtQuick.Controls 1.4

// Keeps at most one of the DTExclusiveButtons bound to it checked.
ExclusiveGroup {
}
