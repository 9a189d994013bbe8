import QtQuick 2.15
import QtQuick.Controls 1.2
import QtQuick.Controls.Styles 1.1
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.1
import QtQuick.Window 2.15
import QtGraphicalEffects 1.0
import Orvane 1.0
import "TextLayout.js" as TextLayout

// The playlists of one music watch: a searchable grid of tiles, the disk's free space and the
// music errors.
Item {
    id: musicPage
    objectName: "musicPage"

    property MusicViewModel musicModel: MusicViewModel {}

    readonly property bool watchFull: musicModel.errorState === MusicViewModel.WatchFull
    readonly property string lightFontName: Window.window && Window.window.lightFontName !== undefined
                                            ? Window.window.lightFontName : ""

    Connections {
        target: musicPage.musicModel
        function onStorageConnectedChanged() {
            if (!musicPage.musicModel.storageConnected)
                musicPage.Stack.view.pop();
        }
        function onBrowseForPlaylistFolder(currentFolder) {
            folderDialog.folder = currentFolder;
            folderDialog.open();
            // Made by the first open, the dialog starts in the working folder: told once more.
            folderDialog.folder = currentFolder;
        }
    }

    IconButton {
        id: backButton
        objectName: "musicBackButton"
        x: 32
        iconSource: "qrc:///resources/bt_chevron.svg"
        onClicked: musicPage.Stack.view.pop()
    }

    MKText {
        anchors.left: backButton.right
        anchors.leftMargin: 16
        anchors.verticalCenter: backButton.verticalCenter
        textId: "ORVANE_MUSIC_PAGE_TITLE"
        font.pixelSize: 18
        font.capitalization: Font.AllUppercase
    }

    MKScrollView {
        id: gridArea
        objectName: "playlistScrollView"
        anchors.top: backButton.bottom
        anchors.topMargin: 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 80
        anchors.left: parent.left
        anchors.leftMargin: 8
        width: parent.width

        GridView {
            id: grid
            objectName: "playlistGrid"
            cellWidth: 184
            cellHeight: 184
            model: musicPage.musicModel.playlists
            delegate: PlaylistView {}
        }
    }

    // What the grid would show, said while it shows no tile.
    MKText {
        objectName: "emptyGridText"
        visible: text !== ""
        anchors.top: gridArea.top
        anchors.topMargin: 48
        anchors.horizontalCenter: parent.horizontalCenter
        width: 480
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: 16
        text: TextLayout.laidOut(musicPage.musicModel.emptyText) + UILocale.tr
    }

    TextField {
        id: searchField
        objectName: "searchField"
        anchors.left: parent.left
        anchors.leftMargin: 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: 344
        height: 32
        font.family: musicPage.lightFontName
        font.pixelSize: 12
        placeholderText: qsTrId("ORVANE_MUSIC_PAGE_SEARCH_PLACEHOLDER") + UILocale.tr
        onTextChanged: musicPage.musicModel.searchText = text
        style: TextFieldStyle {
            placeholderTextColor: "#CCCCCC"
            renderType: Text.QtRendering
            background: Rectangle {
                color: "white"
                border.width: 1
                border.color: "#CCCCCC"
            }
        }
    }

    CircularProgressBar {
        id: usageRing
        objectName: "usageRing"
        anchors.right: parent.right
        anchors.rightMargin: 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: 48
        height: 48
        trackColour: "#E2E2E2"
        progressColour: "#BCD631"
        leadColour: "#7BA921"
        maximumValue: 1
        value: musicPage.musicModel.usedShare

        SVGImage {
            objectName: "usageIcon"
            anchors.centerIn: parent
            source: musicPage.watchFull ? "qrc:///resources/ic_watch_full_error.svg" : "qrc:///resources/bt_playlist.svg"
        }
    }

    MKText {
        objectName: "freeSpaceLabel"
        anchors.right: usageRing.left
        anchors.rightMargin: 16
        anchors.verticalCenter: usageRing.verticalCenter
        horizontalAlignment: Text.AlignRight
        textFormat: Text.RichText
        font.capitalization: Font.AllUppercase
        // The size as every page writes it: KB, MB or GB by its magnitude.
        text: qsTrId("ORVANE_MUSIC_PAGE_FREESPACE", musicPage.musicModel.freeStorage)
                  .replace(/%1/g, musicPage.musicModel.freeText) + UILocale.tr
    }

    // The error panel: the grid under it blurred, then darkened.
    Item {
        id: errorPanel
        objectName: "musicErrorPanel"
        visible: musicPage.musicModel.errorState !== MusicViewModel.NoError
        anchors.right: parent.right
        anchors.rightMargin: 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 80
        width: 345
        height: errorContent.height

        Rectangle {
            anchors.fill: parent
            color: "white"
        }
        // Blurring needs a hardware scene graph; the software one keeps the white layer (and
        // makes no copy of the grid at all).
        Loader {
            anchors.fill: parent
            active: GraphicsInfo.api !== GraphicsInfo.Software && errorPanel.visible
            sourceComponent: Item {
                ShaderEffectSource {
                    id: gridUnderPanel
                    anchors.fill: parent
                    sourceItem: gridArea
                    sourceRect: Qt.rect(errorPanel.x - gridArea.x, errorPanel.y - gridArea.y + 32,
                                        errorPanel.width, errorPanel.height)
                    visible: false
                }
                FastBlur {
                    anchors.fill: parent
                    source: gridUnderPanel
                    radius: 64
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            color: "#b3000000"
        }

        Column {
            id: errorContent
            width: parent.width

            Item { width: 1; height: 24 }
            SVGImage {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
                source: "qrc:///resources/ic_out_of_sync.svg"
            }
            Item { width: 1; height: 16 }
            MKText {
                objectName: "musicErrorTitle"
                x: 24
                width: parent.width - 48
                text: musicPage.musicModel.errorTitle
                color: "white"
                font.pixelSize: 14
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 24 }
            MKText {
                objectName: "musicErrorText"
                x: 24
                width: parent.width - 48
                text: TextLayout.laidOut(musicPage.musicModel.errorText)
                textFormat: Text.RichText
                color: "white"
                font.family: musicPage.lightFontName
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 32 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16

                SmallButton {
                    objectName: "musicOkayedErrorButton"
                    text: musicPage.musicModel.errorButton
                    isPrimary: true
                    miniumButtonWidth: 0
                    visible: text !== ""
                    onClicked: musicPage.musicModel.errorAction()
                }
                SmallButton {
                    objectName: "musicCancelErrorButton"
                    text: musicPage.musicModel.cancelButton
                    backgroundColor: "#00000000"
                    textColor: "#fff"
                    miniumButtonWidth: 0
                    visible: text !== ""
                    onClicked: musicPage.musicModel.cancelAction()
                }
            }
            Item { width: 1; height: 32 }
        }
    }

    // Points from the panel to the ring while the watch is full.
    Canvas {
        objectName: "watchFullPointer"
        visible: musicPage.watchFull
        anchors.top: errorPanel.bottom
        anchors.right: errorPanel.right
        width: 32
        height: 10
        onPaint: {
            var context = getContext("2d");
            context.reset();
            context.fillStyle = "#b3000000";
            context.beginPath();
            context.moveTo(0, 0);
            context.lineTo(16, 0);
            context.lineTo(8, 10);
            context.closePath();
            context.fill();
        }
    }

    FileDialog {
        id: folderDialog
        title: qsTrId("ORVANE_SETTINGS_BROWSE_TITLE") + UILocale.tr
        selectFolder: true
        selectExisting: true
        onAccepted: musicPage.musicModel.setPlaylistFolder(folderDialog.fileUrl)
    }
}
