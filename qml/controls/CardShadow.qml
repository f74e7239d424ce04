import QtQuick 2.12

// The soft shadow under a floating card, anchored to fill the card: a nine-patch of the blur a live effect gave
// (within 9/255 a pixel), so that no effects module is loaded and either renderer draws it. The image is read
// only while the shadow is shown.
BorderImage {
    // For cards with Theme.radiusPill corners instead of Theme.radiusSmall.
    property bool round: false

    anchors.margins: -16
    source: visible ? (round ? "qrc:/image/cardShadowRound.png" : "qrc:/image/cardShadow.png") : ""
    border.left: 36
    border.top: 36
    border.right: 36
    border.bottom: 36
}
