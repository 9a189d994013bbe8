import QtQuick 2.15
import Orvane 1.0
import QtQml 2.15

// Text in the application's colour; with a textId it shows that id's translation and follows
// a change of language.
Text {
    id: label

    property string textId: ""

    color: "#444"
    renderType: UILocale.useNativeTextRendering ? Text.NativeRendering : Text.QtRendering

    Binding on text {
        when: label.textId !== ""
        value: qsTrId(label.textId) + UILocale.tr
        restoreMode: Binding.RestoreBindingOrValue
    }
}
