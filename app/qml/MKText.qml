import QtQuick 2.15
import Orvane 1.0
import QtQml 2.15
import "TextLayout.js" as TextLayout

// Text in the application's colour; with a textId it shows that id's translation and follows
// a change of language.
Text {
    id: label

    property string textId: ""
    // The translation is a sentence that may wrap: laid out as the pages lay out sentences, its
    // last two words on one line.
    property bool sentence: false

    color: "#444"
    renderType: UILocale.useNativeTextRendering ? Text.NativeRendering : Text.QtRendering

    Binding on text {
        when: label.textId !== ""
        value: (label.sentence ? TextLayout.laidOut(qsTrId(label.textId)) : qsTrId(label.textId)) + UILocale.tr
        restoreMode: Binding.RestoreBindingOrValue
    }
}
