import QtQuick 2.15
import QtQuick.Controls 1.2
import QtQuick.Layouts 1.1
import Orvane 1.0

// One playlist tile of the music page: name, track count and copy state; a click is the
// playlist's action, or its second action on the right half of an out-of-sync tile.
Item {
    id: tile
    objectName: "playlistTile"

    // Outside a view (a file check, a test) there is no model.
    readonly property Playlist playlist: typeof model !== "undefined" && model ? model.display : null
    readonly property int state_: playlist ? playlist.state : Playlist.OnComputer

    readonly property var colourNames: ["aqua", "plum", "blue", "yellow"]
    readonly property var colours1: ["#00AD98", "#6B107B", "#1071FF", "#FFB519"]
    readonly property var colours2: ["#00EABC", "#B414BC", "#08AAFF", "#FFDB51"]
    readonly property int colourIndex: playlist ? playlist.colourIndex % 4 : 0
    readonly property color colour1: colours1[colourIndex]
    readonly property color colour2: colours2[colourIndex]
    readonly property string colourName: colourNames[colourIndex]

    readonly property bool inStatus: state_ === Playlist.OnComputer || state_ === Playlist.OnWatch
                                     || state_ === Playlist.OutOfSync
    readonly property bool inProgress: state_ === Playlist.Adding || state_ === Playlist.Removing
                                       || state_ === Playlist.Refreshing
    readonly property bool inComplete: state_ === Playlist.AddComplete
    // The pointer is followed also while the tile is disabled, so that leaving it then counts:
    // a disabled mouse area would keep the look of a pointer long gone.
    readonly property bool hovered: (mouseArea.containsMouse && playlist !== null && playlist.enabled)
                                    || (playlist !== null && playlist.fakeHover)
    readonly property bool showingOutOfSyncButtons: state_ === Playlist.OutOfSync && hovered

    readonly property var stateImages: ["add_button", "cancel_button", "cancel_button", "remove_button",
                                        "cancel_button", "outofsync_buttons", "refreshing_button"]
    readonly property var labels: ["", "ORVANE_MUSIC_ADDING_PLAYLIST_LABEL", "ORVANE_MUSIC_ADD_COMPLETE_PLAYLIST_LABEL",
                                   "", "ORVANE_MUSIC_REMOVING_PLAYLIST_LABEL", "",
                                   "ORVANE_MUSIC_REFRESHING_PLAYLIST_LABEL"]
    readonly property var hoverLabels: ["ORVANE_MUSIC_ADD_PLAYLIST_BUTTON", "ORVANE_MUSIC_CANCEL_PLAYLIST_BUTTON",
                                        "ORVANE_MUSIC_ADD_COMPLETE_PLAYLIST_LABEL", "ORVANE_MUSIC_REMOVE_PLAYLIST_BUTTON",
                                        "ORVANE_MUSIC_CANCEL_PLAYLIST_BUTTON",
                                        "ORVANE_MUSIC_REFRESH_OUTOFSYNC_PLAYLIST_BUTTON",
                                        "ORVANE_MUSIC_REFRESHING_PLAYLIST_LABEL"]
    readonly property string actionImage: {
        if (hovered && (state_ === Playlist.Adding || state_ === Playlist.Removing))
            return "cancel_" + colourName + "_button";
        if (inComplete)
            return "complete_" + colourName;
        return stateImages[state_] !== undefined ? stateImages[state_] : "";
    }
    readonly property bool nativeText: UILocale.useNativeTextRendering

    // The contrast of two colours as readability guidelines measure it, 1 to 21.
    function contrast(a, b) {
        function luminance(c) {
            function channel(v) { return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); }
            return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
        }
        var la = luminance(a) + 0.05;
        var lb = luminance(b) + 0.05;
        return la > lb ? la / lb : lb / la;
    }
    // The text colour the tile's look asks for when it reads on the face (4.5 to 1), else the
    // page's dark grey or white, else darker: the playlist colours are light and dark.
    function readable(wanted) {
        var choices = [wanted, "#444444", "#FFFFFF", "#222222", "#000000"];
        var best = Qt.lighter(wanted, 1.0);
        var bestContrast = 0;
        for (var i = 0; i < choices.length; ++i) {
            var choice = Qt.lighter(choices[i], 1.0);
            var c = contrast(choice, face.color);
            if (c >= 4.5)
                return choice;
            if (c > bestContrast) {
                best = choice;
                bestContrast = c;
            }
        }
        return best;
    }

    width: 184
    height: 184

    GridView.onAdd: fadeIn.start()
    NumberAnimation {
        id: fadeIn
        target: tile
        property: "opacity"
        from: 0
        to: 1
        duration: 500
    }

    Rectangle {
        id: face
        objectName: "tileFace"
        x: 0
        y: 0
        width: parent.width - 24
        height: parent.height - 24
        color: {
            switch (tile.state_) {
            case Playlist.OnComputer: return tile.hovered ? tile.colour1 : tile.colour2;
            case Playlist.OnWatch: return tile.hovered ? tile.colour1 : "#F0F0F1";
            case Playlist.OutOfSync: return tile.hovered ? tile.colour1 : "#444444";
            default: return "#444444";
            }
        }

        MouseArea {
            id: mouseArea
            objectName: "tileMouseArea"
            anchors.fill: parent
            enabled: tile.playlist !== null
            hoverEnabled: true
            onClicked: {
                if (!tile.playlist.enabled)
                    return;
                if (tile.showingOutOfSyncButtons && mouse.x >= face.width / 2)
                    tile.playlist.secondaryAction();
                else
                    tile.playlist.action();
            }
        }

        Item {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 16

            SVGImage {
                objectName: "tileStatusIcon"
                visible: tile.inStatus && !tile.hovered
                anchors.bottom: nameText.top
                anchors.bottomMargin: 16
                width: 48
                height: 48
                source: tile.state_ === Playlist.OnWatch ? "qrc:///resources/ic_on_watch.svg"
                      : tile.state_ === Playlist.OutOfSync ? "qrc:///resources/ic_out_of_sync.svg"
                      : "qrc:///resources/ic_note_" + tile.colourName + ".svg"
            }

            // Measures the name at the larger size: more than two lines there means the small size.
            Text {
                id: nameMeasure
                visible: false
                font.pixelSize: 14
            }

            MKText {
                id: nameText
                objectName: "tileName"
                readonly property bool long_: tile.playlist !== null
                    && nameMeasure.OrvExtensions.textLineCount(tile.playlist.name, content.width) > 2
                visible: (tile.state_ === Playlist.OnComputer || tile.state_ === Playlist.OnWatch
                          || tile.state_ === Playlist.OutOfSync) && !tile.hovered
                y: 76 - 16
                width: parent.width
                height: 32
                verticalAlignment: Text.AlignBottom
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.pixelSize: long_ ? 12 : 14
                maximumLineCount: long_ ? 3 : 2
                text: tile.playlist ? tile.playlist.name : ""
                renderType: tile.nativeText ? Text.NativeRendering : Text.QtRendering
                color: tile.readable(tile.state_ === Playlist.OnWatch ? tile.colour1
                                     : tile.state_ === Playlist.OutOfSync ? "#FFFFFF" : "#444444")
            }

            MKText {
                objectName: "tileTrackCount"
                visible: tile.inStatus && !tile.hovered
                anchors.bottom: parent.bottom
                width: parent.width
                height: 30
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                lineHeightMode: Text.FixedHeight
                lineHeight: 13
                renderType: tile.nativeText ? Text.NativeRendering : Text.QtRendering
                text: tile.state_ === Playlist.OutOfSync || !tile.playlist ? ""
                    : qsTrId("ORVANE_MUSIC_SONG_COUNT_LABEL", tile.playlist.trackCount)
                          .replace(/%1/g, tile.playlist.trackCount) + UILocale.tr
                color: tile.readable(tile.state_ === Playlist.OnWatch ? "#444444"
                                     : tile.state_ === Playlist.OutOfSync ? tile.colour2 : "#FFFFFF")
            }
        }

        CircularProgressBar {
            objectName: "tileProgress"
            visible: tile.inProgress
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -8
            width: 48
            height: 48
            trackColour: "#FFFFFF"
            progressColour: tile.colour2
            leadColour: tile.colour1
            thickenIndicator: true
            maximumValue: 100
            value: tile.playlist ? tile.playlist.progress : 0
        }

        SVGImage {
            id: actionImage
            objectName: "tileActionImage"
            visible: tile.inProgress || tile.hovered || tile.inComplete
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -8
            height: 48
            fillMode: Image.PreserveAspectFit
            source: "qrc:///resources/ic_" + tile.actionImage + ".svg"
        }

        MKText {
            objectName: "tileLabel"
            visible: tile.inProgress || tile.hovered || tile.inComplete
            anchors.top: actionImage.bottom
            anchors.topMargin: 12
            x: tile.showingOutOfSyncButtons ? parent.width / 2 : 0
            width: tile.showingOutOfSyncButtons ? parent.width / 2 - 8 : parent.width
            horizontalAlignment: tile.showingOutOfSyncButtons ? Text.AlignRight : Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: tile.readable("#FFFFFF")
            renderType: tile.nativeText ? Text.NativeRendering : Text.QtRendering
            textId: tile.hovered ? tile.hoverLabels[tile.state_] || "" : tile.labels[tile.state_] || ""
            text: ""
        }

        MKText {
            objectName: "tileSecondLabel"
            visible: tile.showingOutOfSyncButtons
            anchors.top: actionImage.bottom
            anchors.topMargin: 12
            x: 8
            width: parent.width / 2 - 8
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            color: tile.readable("#FFFFFF")
            renderType: tile.nativeText ? Text.NativeRendering : Text.QtRendering
            textId: "ORVANE_MUSIC_REMOVE_OUTOFSYNC_PLAYLIST_BUTTON"
        }
    }
}
