import QtQuick 2.15
import Orvane 1.0

// A link of the settings footer: light on hover, grey otherwise (readable on the dark footer);
// the text's own links open in the browser, and the mouse area only tracks the pointer.
MKText {
    id: footerLink

    readonly property alias hovered: mouseArea.containsMouse
    readonly property color shownColour: hovered ? "#f1f1f2" : "#bbb"

    font.pixelSize: 12
    lineHeightMode: Text.FixedHeight
    lineHeight: 16
    // Styled, not rich, text: rich text ignores linkColor and draws its links blue.
    textFormat: Text.StyledText
    color: shownColour
    linkColor: shownColour
    onLinkActivated: OrvExtensions.openUrl(link)

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        cursorShape: footerLink.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
