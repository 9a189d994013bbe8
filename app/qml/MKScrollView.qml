import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQml 2.15

// A scroll view with one always-present thin vertical bar.
ScrollView {
    id: scrollView

    property bool hovered: false

    width: parent ? parent.width : 0
    horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
    verticalScrollBarPolicy: Qt.ScrollBarAlwaysOn

    style: ScrollViewStyle {
        transientScrollBars: false
        handleOverlap: 0
        corner: null
        minimumHandleLength: 30

        scrollBarBackground: Item {
            implicitWidth: 20

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 1
                height: parent.height
                color: "#dddddd"
            }
            Binding {
                target: scrollView
                property: "hovered"
                value: styleData.hovered
                restoreMode: Binding.RestoreBindingOrValue
            }
        }

        handle: Item {
            implicitWidth: 20
            implicitHeight: 30

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: scrollView.hovered ? 4 : 1
                height: parent.height
                color: "#888888"
                Behavior on width { NumberAnimation { duration: 200 } }
            }
        }

        incrementControl: Item { implicitWidth: 20; implicitHeight: 0 }
        decrementControl: Item { implicitWidth: 20; implicitHeight: 0 }
    }
}
