import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtGraphicalEffects 1.0
import Orvane 1.0

// The application's pill-shaped push button.
Button {
    id: button

    property int fontSize: 14
    property bool boldFont: true
    property bool isPrimary: false
    property bool hasMarker: false
    property bool hasBorder: true
    property string textId: ""
    property string textColor: enabled ? "#444" : "#C0C0C0"
    property string backgroundColor: !enabled ? "white"
        : isPrimary ? (pressed || hovered ? "#9CB223" : "#BDD731")
        : pressed ? "#C0C0C0" : hovered ? "#f2f2f2" : "white"

    height: 40

    style: ButtonStyle {
        padding { left: 0; right: 0; top: 0; bottom: 0 }

        background: Item {
            implicitWidth: 0
            implicitHeight: control.height

            Rectangle {
                id: shape
                objectName: "buttonBackground"
                anchors.fill: parent
                radius: height / 2
                color: control.backgroundColor
                border.width: control.hasBorder ? 1 : 0
                border.color: control.enabled && control.isPrimary ? "#00000000" : "#C0C0C0"
                Behavior on color { ColorAnimation { duration: 300 } }
            }

            // Shader effects need a hardware scene graph; the software one draws none.
            Loader {
                anchors.fill: shape
                active: GraphicsInfo.api !== GraphicsInfo.Software
                sourceComponent: InnerShadow {
                    source: shape
                    radius: 2
                    samples: 4
                    verticalOffset: 3
                    color: control.pressed ? "#1f000000" : "#00000000"
                    Behavior on color { ColorAnimation { duration: 100 } }
                }
            }

            Rectangle {
                objectName: "buttonMarker"
                visible: control.hasMarker
                width: control.height / 3
                height: width
                radius: width / 2
                anchors.top: parent.top
                anchors.right: parent.right
                color: "#BDD731"
                border.width: 1
                border.color: "#fff"
            }
        }

        label: Item {
            implicitWidth: content.implicitWidth
            implicitHeight: content.implicitHeight

            Row {
                id: content
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 10)
                spacing: icon.visible && caption.visible ? 5 : 0

                SVGImage {
                    id: icon
                    objectName: "buttonIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    source: control.iconSource
                    fillMode: Image.PreserveAspectFit
                    visible: control.iconSource != ""
                }

                MKText {
                    id: caption
                    objectName: "buttonText"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: control.text !== "" || control.textId !== ""
                    textId: control.textId
                    text: control.text
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: control.fontSize
                    font.bold: control.boldFont
                    color: control.textColor
                }
            }
        }
    }
}
