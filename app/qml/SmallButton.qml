import QtQuick 2.15

RegularButton {
    height: 32
    fontSize: 11
}
