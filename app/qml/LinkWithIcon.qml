import QtQuick 2.15

// An icon with a title and a description that opens an address in the browser; without an
// address it is inert.
Item {
    id: link

    property string titleId: ""
    property string descriptionId: ""
    property string iconUrl: ""
    property string linkUrl: ""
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
            width: parent.width
            textId: link.titleId
            font.pixelSize: 14
            font.bold: true
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: 16
        }
        MKText {
            objectName: "linkDescription"
            width: parent.width
            textId: link.descriptionId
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
        onClicked: Qt.openUrlExternally(link.linkUrl)
    }
}
