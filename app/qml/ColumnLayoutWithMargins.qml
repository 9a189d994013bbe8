import QtQuick 2.15
import QtQuick.Layouts 1.15

// A column whose children sit inside margins, spaced by columnSpacing.
ColumnLayout {
    id: column

    property int horizontalMargin: 0
    property int verticalMargin: 0
    property int columnSpacing: 0
    default property alias content: inner.data

    spacing: 0
    Layout.fillWidth: true

    Item { Layout.preferredHeight: column.verticalMargin }
    RowLayout {
        spacing: 0
        Layout.fillWidth: true

        Item { Layout.preferredWidth: column.horizontalMargin }
        ColumnLayout {
            id: inner
            spacing: column.columnSpacing
            Layout.fillWidth: true
        }
        Item { Layout.preferredWidth: column.horizontalMargin }
    }
    Item { Layout.preferredHeight: column.verticalMargin }
}
