import QtQuick 2.15
import QtQuick.Layouts 1.15
import Orvane 1.0

// A picture at its natural size, rendered at the screen's pixel density so an SVG stays sharp.
Image {
    id: image

    readonly property real pixelRatio: OrvExtensions.devicePixelRatio

    width: natural.implicitWidth
    height: natural.implicitHeight
    Layout.preferredWidth: natural.implicitWidth
    Layout.preferredHeight: natural.implicitHeight
    sourceSize: Qt.size(natural.implicitWidth * pixelRatio, natural.implicitHeight * pixelRatio)

    // Loaded without a source size, it tells the picture's natural size.
    Image {
        id: natural
        source: image.source
        visible: false
    }
}
