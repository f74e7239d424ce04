import QtQuick 2.12
import QtGraphicalEffects 1.12

// The soft shadow under a floating card. Kept in a file of its own so that the effects module is loaded and its
// shaders compiled only when a card that casts one is first shown, not with the window.
DropShadow {
    radius: Theme.shadowBlur
    samples: Theme.shadowSamples
    color: Theme.dropShadow
}
