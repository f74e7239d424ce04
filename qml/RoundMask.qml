import QtQuick 2.12
import QtGraphicalEffects 1.12

// The mask that cuts a flag to a circle. In a file of its own so that the effects module is loaded only when the
// first flag is shown: the window's first document refers to the list's rows, and through them to this.
OpacityMask {}
