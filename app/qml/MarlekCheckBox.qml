import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Layouts 1.15
import Orvane 1.0

// A check box with a bold title and a description under it.
CheckBox {
    id: checkBox

    property string textId: ""
    property string descriptionId: ""

    style: CheckBoxStyle {
        spacing: 16

        indicator: Item {
            implicitWidth: 33
            implicitHeight: 33
            // At the top of the label rather than centred beside it.
            transform: Translate { y: (33 - control.height) / 2 }

            Rectangle {
                objectName: "checkBoxFrame"
                visible: !control.checked
                anchors.fill: parent
                anchors.margins: 3
                color: "transparent"
                border.width: 2
                border.color: control.activeFocus ? "#bbb" : "#ccc"
            }
            SVGImage {
                objectName: "checkBoxTick"
                visible: control.checked
                source: "qrc:///resources/checkbox.svg"
            }
        }

        label: Item {
            id: labelItem
            implicitWidth: Math.max(0, control.Layout.preferredWidth - 49)
            implicitHeight: 0

            Column {
                width: parent.implicitWidth

                MKText {
                    id: title
                    width: parent.width
                    textId: control.textId
                    font.pixelSize: 14
                    font.bold: true
                    wrapMode: Text.WordWrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 16
                }
                MKText {
                    id: description
                    objectName: "checkBoxDescription"
                    width: parent.width
                    textId: control.descriptionId
                    sentence: true
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 16
                }
            }

            // Fixed once: the height does not follow later changes of the texts.
            Component.onCompleted: implicitHeight = title.height + description.height
        }
    }
}
