import QtQuick 2.15
import QtQuick.Layouts 1.15

// A button with room around its label and a least width.
MarlekButton {
    property int miniumButtonWidth: 100
    readonly property int totalHorizonalMargin: 36

    width: implicitWidth < miniumButtonWidth - totalHorizonalMargin ? miniumButtonWidth
                                                                    : implicitWidth + totalHorizonalMargin
    Layout.preferredWidth: width
    Layout.preferredHeight: height
}
