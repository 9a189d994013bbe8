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

        MKText {
            width: parent.width
            textId: link.titleId
            font.pixelSize: 14
            font.bold: true
            wrapMode: Text.WordWrap
        }
        MKText {
            width: parent.width
            textId: link.descriptionId
            wrapMode: Text.WordWrap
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
