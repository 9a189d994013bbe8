import QtQuick 2.15
import Orvane 1.0

// An icon with a title and a description that opens an address in the browser; without an
// address it is inert.
Item {
    id: link

    property string titleId: ""
    property string descriptionId: ""
    property string iconUrl: ""
    property string linkUrl: ""
    // Under the pointer the title is underlined instead of the link drawn pale, where pale
    // already says something else.
    property bool underlineOnHover: false
    readonly property alias hovered: mouseArea.containsMouse

    width: 344
    height: Math.max(icon.height, texts.height)
    opacity: hovered ? 0.55 : 1

    SVGImage {
        id: icon
        source: link.iconUrl
    }

    Column {
        id: texts
        x: 56
        width: 289

        // Set as the check boxes' title and description beside it on the settings page.
        MKText {
            objectName: "linkTitle"
            width: parent.width
            textId: link.titleId
            font.pixelSize: 14
            font.bold: true
            font.underline: link.underlineOnHover && link.hovered
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: 16
        }
        MKText {
            objectName: "linkDescription"
            width: parent.width
            textId: link.descriptionId
            sentence: true
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: 16
        }
    }

    MouseArea {
        id: mouseArea
        objectName: "linkMouseArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        hoverEnabled: true
        enabled: link.linkUrl !== ""
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: OrvExtensions.openUrl(link.linkUrl)
    }
}
