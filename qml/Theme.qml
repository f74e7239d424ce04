pragma Singleton
import QtQuick 2.12

// The look of every document in one place: palette, type scale, corner radii and the font family.
// Documents read these instead of writing literals, so a colour or size is changed once.
QtObject {
    // ---- Font ----
    // Windows ships this family; elsewhere the system's font substitution stands in for it (fontconfig picks
    // DejaVu Sans for Latin text and Noto Sans CJK, from fonts-noto-cjk, for Chinese).
    readonly property string fontFamily: "Microsoft YaHei"

    // ---- Type scale (pixel sizes) ----
    readonly property int fontTiny: 11
    readonly property int fontSmall: 12
    readonly property int fontBody: 13
    readonly property int fontMedium: 14
    readonly property int fontLarge: 15
    readonly property int fontTitle: 16
    readonly property int fontHeading: 18
    readonly property int fontDisplay: 20

    // ---- Corner radii ----
    readonly property int radiusTiny: 2
    readonly property int radiusSmall: 4
    readonly property int radiusField: 5
    readonly property int radiusMedium: 6
    readonly property int radiusLarge: 8
    readonly property int radiusCard: 10
    readonly property int radiusTag: 11
    readonly property int radiusChip: 12
    readonly property int radiusDialog: 14
    readonly property int radiusPill: 15
    readonly property int radiusButton: 20
    readonly property int radiusRound: 21
    readonly property int radiusBanner: 25

    // ---- Drop shadows (blur radius and samples) ----
    readonly property int shadowBlur: 10
    readonly property int shadowSamples: 16

    // ---- Palette ----
    readonly property color white: "#ffffff"
    readonly property color black: "black"
    readonly property color transparent: "transparent"
    readonly property color errorText: "red"           // sign-in and registration field errors
    readonly property color dropShadow: Qt.rgba(5 / 255, 34 / 255, 83 / 255, 0.2)
    readonly property color scrim: Qt.rgba(0, 0, 0, 100 / 255) // dims the window behind a dialog

    readonly property color accent: "#4164f6"          // title bar, primary buttons, links
    readonly property color accentPressed: "#3454d8"
    readonly property color selection: "#3c7fff"       // selected text in the port dialog and combo boxes
    readonly property color selectionGreen: "#5ead67"  // selected text in the sign-in fields
    readonly property color selectionLavender: "#c2b9db" // selected text in the code and JSON editors

    readonly property color ink: "#2a2b32"             // primary text
    readonly property color inkSoft: "#333333"         // body text of dialogs and combo boxes
    readonly property color slate: "#6d7c90"           // secondary text, the wide toast
    readonly property color slateDark: "#43556b"       // the status toast and the spinner
    readonly property color slateMid: "#607083"
    readonly property color mist: "#b7c2cc"            // placeholder and read-only text

    readonly property color line: "#e2e6ef"            // borders and separators
    readonly property color lineSoft: "#eaeaea"
    readonly property color hover: "#ebf1f7"           // row under the mouse
    readonly property color hoverSoft: "#f5f7fb"       // menu entry under the mouse
    readonly property color panel: "#f5f5f7"           // code and list panels
    readonly property color panelBlue: "#f6f8ff"
    readonly property color fillBlue: "#e7f2ff"        // selected entry of a combo box
    readonly property color comboFill: "#f3f1f7"
    readonly property color shadow: "#f5f5f5"

    readonly property color card: "#eee8f4"            // confirmation cards
    readonly property color cardHover: "#e3dcee"
    readonly property color cardAction: "#6750a4"

    readonly property color success: "#50d386"
    readonly property color danger: "#e24646"
    readonly property color warning: "#f0a020"         // a port whose last connection the pool refused
    readonly property color closeHover: "#f44336"      // window close button
    readonly property color windowHover: "#c8c8c8"     // window minimise and maximise buttons
}
