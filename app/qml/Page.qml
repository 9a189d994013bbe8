import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Window 2.15
import Orvane 1.0
import "TextLayout.js" as TextLayout

// The status page: the first page of the window's stack, drawn from the watch's status.
Item {
    id: page
    objectName: "Page"

    property string message: "Nothing"
    property string subMessage: "Still Nothing"
    property string textInput: ""
    property string illustrationUrl1: "qrc:///resources/blank.svg"
    property string illustrationUrl2: ""
    property string actionButtonTextId: ""
    property string cancelButtonTextId: ""
    property string footerButtonTextId: ""
    property string additionalText: ""
    property bool showSettingsButton: false
    property bool showSettingsButtonMarker: false
    property bool showMusicButton: false
    property bool showEjectButton: false
    property bool showTextInput: false
    property bool showWelcomeText: false
    property bool showLogo: false
    property int progress: -1
    property string watchMuid: ""
    property string watchName: ""
    // A failed eject: shown under the eject button while the title is not empty.
    property string ejectFailureTitle: ""
    property string ejectFailureText: ""
    property string ejectFailureButton: ""
    // Why the music cannot be reached (its disk is gone): shown under the music button while
    // the title is not empty.
    property string storageReasonTitle: ""
    property string storageReasonText: ""
    property string storageReasonButton: ""

    readonly property string lightFontName: page.Window.window && page.Window.window.lightFontName !== undefined
                                            ? page.Window.window.lightFontName : ""

    signal progressViewLoaded()
    signal ejectFailureAnswered()
    signal storageReasonAnswered()

    // The field's text becomes "textInput" before anyone reads it, and the field says so
    // once more.
    function updateTextInput() {
        if (field.text !== page.textInput) {
            page.textInput = field.text;
            field.editingFinished();
        }
    }

    // The settings and music buttons act only while this page is alone on the stack.
    function aloneOnStack() {
        return page.Stack.view !== null && page.Stack.view.depth === 1;
    }

    width: 960
    height: 625

    // The window is too low for the container at the foot of the page: there its picture (at the
    // bottom left of the container's 960 x 310) would lie across the title and the text, and
    // under them it would be too small to tell. So it goes where the page has room: into the
    // picture area while the progress view is hidden, else beside the progress view, in the
    // page's left part, as large as that part takes it.
    readonly property bool containerAtTop: !progressView.visible
    // Where the container's pictures draw, in its own units: the widest and the tallest of them.
    readonly property rect containerArt: Qt.rect(130, 86, 475, 218)
    readonly property real sideMargin: 24
    readonly property real containerScale: containerAtTop
        ? 1 : (progressView.x - 2 * sideMargin) / containerArt.width

    LocalWebView {
        id: webView2
        objectName: "webView2"
        x: page.containerAtTop ? (page.width - 750) / 2 : page.sideMargin - page.containerArt.x * zoomFactor
        y: page.containerAtTop ? webView1.y + webView1.height - height
                               : progressView.y + progressView.height / 2
                                 - (page.containerArt.y + page.containerArt.height / 2) * zoomFactor
        width: 960 * zoomFactor
        height: 310 * zoomFactor
        zoomFactor: page.containerScale
        url: page.illustrationUrl2
    }

    LocalWebView {
        id: webView1
        objectName: "webView1"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 1
        width: 750
        height: 300
        url: page.illustrationUrl1
    }

    LocalWebView {
        id: progressView
        objectName: "progressView"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 64
        width: 264
        height: 264
        url: "qrc:///resources/loader.svg"
        visible: page.progress !== 0
        onLoadFinished: if (success) page.progressViewLoaded()
    }

    Image {
        objectName: "logo"
        visible: page.showLogo
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -24
        width: 450
        fillMode: Image.PreserveAspectFit
        mipmap: true
        source: "qrc:///resources/logo_MKx3.png"
    }

    IconButton {
        id: settingsButton
        objectName: "settingsButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.rightMargin: 96
        iconSource: "qrc:///resources/bt_settings.svg"
        visible: page.showSettingsButton
        hasMarker: page.showSettingsButtonMarker
        onClicked: {
            if (!page.aloneOnStack())
                return;
            page.Stack.view.push(Qt.resolvedUrl("SettingsPage.qml"));
            page.Window.window.stackViewChanged();
        }
    }

    IconButton {
        id: musicButton
        objectName: "musicButton"
        anchors.top: parent.top
        anchors.right: settingsButton.left
        anchors.rightMargin: 24
        iconSource: "qrc:///resources/bt_playlist.svg"
        visible: page.showMusicButton
        onClicked: {
            if (page.aloneOnStack())
                page.Window.window.showMusicPage();
        }

        // Without its disk (no eject button beside it) the button tells why the music cannot be
        // reached: its mark says so.
        SVGImage {
            objectName: "musicButtonWarning"
            visible: !page.showEjectButton
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.rightMargin: -2
            source: "qrc:///resources/ic_small_exclamation.svg"
        }
    }

    IconButton {
        id: ejectButton
        objectName: "ejectButton"
        anchors.top: parent.top
        anchors.right: musicButton.left
        anchors.rightMargin: 24
        iconSource: "qrc:///resources/bt_eject.svg"
        isPrimary: true
        visible: page.showEjectButton
        onClicked: page.Window.window.ejectStorage()
    }

    // A notice under one of the buttons at the top, said where the user acted, over the page's
    // picture: its title, its text and one button that answers it.
    component ButtonNotice: Item {
        id: notice

        property Item button
        // The start of the object names of its parts: prefix + "Title", "Text", "Button", "Pointer".
        property string prefix
        property string title
        // Laid out by the caller (TextLayout is not in scope of an inline component).
        property string text
        property string answer
        property string lightFontName

        signal answered()

        visible: title !== ""
        z: 1
        anchors.top: button.bottom
        anchors.topMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 32
        // Clear of the progress view in the middle.
        width: 280
        height: content.height

        Canvas {
            objectName: notice.prefix + "Pointer"
            x: notice.button.x + notice.button.width / 2 - notice.x - width / 2
            y: -height
            width: 16
            height: 10
            onPaint: {
                var context = getContext("2d");
                context.reset();
                context.fillStyle = "#4d4d4d";
                context.beginPath();
                context.moveTo(0, 10);
                context.lineTo(16, 10);
                context.lineTo(8, 0);
                context.closePath();
                context.fill();
            }
        }
        Rectangle {
            anchors.fill: parent
            color: "#4d4d4d"
        }
        Column {
            id: content
            width: parent.width

            Item { width: 1; height: 24 }
            MKText {
                objectName: notice.prefix + "Title"
                x: 24
                width: parent.width - 48
                text: notice.title
                color: "white"
                font.pixelSize: 14
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 16 }
            MKText {
                objectName: notice.prefix + "Text"
                x: 24
                width: parent.width - 48
                text: notice.text
                textFormat: Text.RichText
                color: "white"
                font.family: notice.lightFontName
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 24 }
            SmallButton {
                objectName: notice.prefix + "Button"
                anchors.horizontalCenter: parent.horizontalCenter
                text: notice.answer
                isPrimary: true
                miniumButtonWidth: 0
                onClicked: notice.answered()
            }
            Item { width: 1; height: 24 }
        }
    }

    // Why the eject failed, under the eject button.
    ButtonNotice {
        objectName: "ejectFailurePanel"
        button: ejectButton
        prefix: "ejectFailure"
        title: page.ejectFailureTitle
        text: TextLayout.laidOut(page.ejectFailureText)
        answer: page.ejectFailureButton
        lightFontName: page.lightFontName
        onAnswered: page.ejectFailureAnswered()
    }

    // Why the music cannot be reached, under the music button that was pressed for it.
    ButtonNotice {
        objectName: "storageReasonPanel"
        button: musicButton
        prefix: "storageReason"
        title: page.ejectFailureTitle === "" ? page.storageReasonTitle : ""
        text: TextLayout.laidOut(page.storageReasonText)
        answer: page.storageReasonButton
        lightFontName: page.lightFontName
        onAnswered: page.storageReasonAnswered()
    }

    MKText {
        objectName: "welcomeText"
        visible: page.showWelcomeText
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 128
        width: 480
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.pixelSize: 18
        textId: "ORVANE_WATCHWINDOW_WELCOME"
    }

    Rectangle {
        objectName: "textInputFrame"
        visible: page.showTextInput
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: title.top
        anchors.bottomMargin: 24
        width: 500
        height: 24
        radius: 2
        border.width: 1
        border.color: "#333"

        TextInput {
            id: field
            objectName: "textInput"
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            color: "black"
            font.pixelSize: 12
            text: page.textInput
            onEditingFinished: page.updateTextInput()
        }
    }

    MKText {
        id: title
        objectName: "title"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: progressView.bottom
        anchors.topMargin: 24
        width: 480
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.pixelSize: 22
        font.bold: true
        font.capitalization: Font.AllUppercase
        text: page.message
    }

    // The text at its full size, unseen: how high it would be.
    MKText {
        id: fullText
        visible: false
        width: text.width
        wrapMode: Text.WordWrap
        font.pixelSize: text.font.pixelSize
        text: TextLayout.laidOut(page.subMessage)
    }

    MKText {
        id: text
        objectName: "subMessage"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: title.bottom
        anchors.topMargin: 24
        width: 480
        // A text too long for the room above the buttons is drawn smaller, so that they and
        // the link beside them stay on the page.
        height: Math.min(fullText.implicitHeight,
            page.height - y - buttonRow.anchors.topMargin - buttonRow.height - 8)
        fontSizeMode: Text.VerticalFit
        minimumPixelSize: 12
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.pixelSize: 18
        linkColor: "#444"
        text: TextLayout.laidOut(page.subMessage)
        onLinkActivated: OrvExtensions.openUrl(link)

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    Row {
        id: buttonRow
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: text.bottom
        anchors.topMargin: 32
        spacing: 16

        RegularButton {
            id: actionButton
            objectName: "actionButton"
            isPrimary: true
            textId: page.actionButtonTextId
            visible: page.actionButtonTextId !== ""
            onClicked: page.updateTextInput()
        }

        RegularButton {
            id: cancelButton
            objectName: "cancelButton"
            textId: page.cancelButtonTextId
            visible: page.cancelButtonTextId !== ""
        }

        MKText {
            id: additionalTextItem
            objectName: "additionalText"
            anchors.verticalCenter: parent.verticalCenter
            visible: page.additionalText !== ""
            font.pixelSize: 14
            linkColor: "#444"
            text: page.additionalText
            onLinkActivated: OrvExtensions.openUrl(link)

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }
    }

    RegularButton {
        id: footerButton
        objectName: "footerButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        height: 24
        hasBorder: false
        boldFont: false
        textId: page.footerButtonTextId
        visible: page.footerButtonTextId !== ""
    }
}
