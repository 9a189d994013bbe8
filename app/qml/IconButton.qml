import QtQuick 2.15

// A round button that shows only its icon.
MarlekButton {
    width: height
}
