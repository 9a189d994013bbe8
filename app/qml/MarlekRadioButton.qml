import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Window 2.15
import Orvane 1.0

RadioButton {
    id: radioButton

    property string textId: ""

    height: 24
    width: implicitWidth

    style: RadioButtonStyle {
        spacing: 12

        indicator: Rectangle {
            implicitWidth: 24
            implicitHeight: 24
            radius: 12
            color: "transparent"
            border.width: control.checked ? 4 : 2
            border.color: control.checked ? "#BDD731" : "#ccc"

            Rectangle {
                anchors.centerIn: parent
                width: 12
                height: 12
                radius: 6
                border.width: 2
                border.color: control.checked ? "#BDD731" : "#ccc"
                color: control.checked ? "#BDD731" : "transparent"
            }
        }

        label: Item {
            implicitWidth: 200
            implicitHeight: 24

            MKText {
                anchors.verticalCenter: parent.verticalCenter
                textId: control.textId
                font.pixelSize: 13
                // The light face, by the family name that the window page read from it.
                font.family: control.Window.window && control.Window.window.lightFontName !== undefined
                             ? control.Window.window.lightFontName : ""
            }
        }
    }
}
