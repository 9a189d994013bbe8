import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Orvane 1.0
import "TextLayout.js" as TextLayout

// The settings of the application and, for a watch window, of its watch. Every value is the
// view model's; every action is one of its signals.
Item {
    id: settingsPage
    objectName: "settingsPage"

    property SettingsViewModel settings: SettingsViewModel {}
    property bool showAdvanced: false
    property bool ctrlPressed: false

    readonly property bool isWatch: settings.deviceType === SettingsViewModel.Watch
    readonly property bool turnOffShown: ctrlPressed && resetArea.containsMouse && isWatch
    readonly property string resetLabelId: turnOffShown ? "ORVANE_SETTINGS_TURN_OFF_WATCH_LABEL"
        : settings.deviceType === SettingsViewModel.Band ? "ORVANE_SETTINGS_RESET_BAND_LABEL"
        : "ORVANE_SETTINGS_RESET_WATCH_LABEL"
    readonly property string resetButtonId: turnOffShown ? "ORVANE_SETTINGS_TURN_OFF_BUTTON" : "ORVANE_SETTINGS_RESET_BUTTON"
    // A retry that only keeps copies reads as Try again, pressed.
    readonly property bool pendingUploadOffered: settings.pendingUploadState === SettingsViewModel.Pending
        || settings.pendingUploadState === SettingsViewModel.Keeping
    readonly property string pendingUploadButtonId:
        settingsPage.pendingUploadOffered ? "ORVANE_SETTINGS_UPLOADSTRYAGAIN_BUTTON"
        : settings.pendingUploadState === SettingsViewModel.Transferring ? "ORVANE_SETTINGS_UPLOADSTRANSFERRING_BUTTON"
        : "ORVANE_SETTINGS_UPLOADSCOMPLETE_BUTTON"
    readonly property string sendLogsButtonId:
        settings.sendLogsState === SettingsViewModel.TransferringFiles ? "ORVANE_SETTINGS_SUBMITAPPDATA_TRANSFERRING_BUTTON"
        : settings.sendLogsState === SettingsViewModel.Sending ? "ORVANE_SETTINGS_SUBMITAPPDATA_SENDING_BUTTON"
        : settings.sendLogsState === SettingsViewModel.Sent ? "ORVANE_SETTINGS_SUBMITAPPDATA_SENT_BUTTON"
        : "ORVANE_SETTINGS_SUBMITAPPDATA_BUTTON"
    // What Try again does: activities to send, and copies to keep of those already sent.
    readonly property string uploadsPendingLabel: [
        settings.pendingUploads > 0 ? qsTrId("ORVANE_SETTINGS_UPLOADSTRYAGAIN_LABEL", settings.pendingUploads)
            .replace(/%1/g, settings.pendingUploads) : "",
        settings.notKeptCopies > 0 ? qsTrId("ORVANE_SETTINGS_UPLOADSNOTKEPT_LABEL", settings.notKeptCopies)
            .replace(/%1/g, settings.notKeptCopies) : ""
    ].filter(function (line) { return line !== ""; }).map(TextLayout.laidOut).join("\n") + UILocale.tr
    readonly property string uploadsTransferringLabel: qsTrId("ORVANE_SETTINGS_UPLOADSTRANSFERRING_LABEL") + UILocale.tr
    readonly property string versionText:
        qsTrId("ORVANE_SETTINGS_APPLICATION_VERSION_TEXT").replace(/%1/g, settings.applicationSoftwareVersion)
        + UILocale.tr

    readonly property string lightFontName: Window.window && Window.window.lightFontName !== undefined
                                            ? Window.window.lightFontName : ""
    // An edited proxy that failed its check is not stored by leaving; a failed check of the
    // stored settings keeps the page free.
    readonly property bool proxyHoldsPage: settings.proxyValidity === SettingsViewModel.Failed && settings.proxyEdited
    // Grey, and readable on the white page (above 4.5 to 1).
    readonly property color linkGrey: "#707070"
    // The cross's red, for the reason beside it.
    readonly property color failureRed: "#D0021B"

    focus: true
    // Seen, not consumed: the controls below still get their keys.
    Keys.onPressed: {
        if (event.key === Qt.Key_Control)
            ctrlPressed = true;
        event.accepted = false;
    }
    Keys.onReleased: {
        if (event.key === Qt.Key_Control)
            ctrlPressed = false;
        event.accepted = false;
    }

    // A device's name longer than the field takes shows cut in it, marked as going on: left as
    // it is until the text is changed.
    readonly property bool watchNameCut: settings.watchName.length > nameField.maximumLength
        && nameField.text === settings.watchName.substring(0, nameField.maximumLength)

    function applyWatchName() {
        if (settings.watchName !== nameField.text && !watchNameCut)
            settings.watchName = nameField.text;
    }

    function leave() {
        if (nameField.activeFocus)
            applyWatchName();
        settings.storeSettings();
        // A change that could not be saved is told here, over the settings in force.
        if (settings.notSaved === "")
            settingsPage.Stack.view.pop();
    }

    // The footer's height. The short application-only page lets the dark footer reach the
    // window's bottom; a binding, so it follows the layout as the column places the footer.
    function footerSize() {
        var own = footerContent.height + 64;
        if (showAdvanced || settings.showWatchSettings)
            return own;
        var windowHeight = Window.window ? Window.window.height : height + 32;
        return Math.max(own, windowHeight - (32 + scrollView.y + footer.y - advancedSection.height));
    }

    Connections {
        target: settings
        function onLeaveSettingsPage() { settingsPage.Stack.view.pop(); }
    }
    Component.onCompleted: forceActiveFocus()

    Component {
        id: fieldStyle

        TextFieldStyle {
            font.pixelSize: 12
            padding.left: 16
            // Clear of the rounded end, and of an icon drawn inside the field at its end.
            padding.right: 16 + (control.iconRoom !== undefined ? control.iconRoom : 0)
            // A field whose text another item shows out of its edit draws none of its own then.
            textColor: control.ownTextShown === false ? "transparent" : control.enabled ? "#444" : "#999"
            placeholderTextColor: control.enabled ? "#999999" : "#55999999"
            background: Rectangle {
                implicitHeight: 32
                radius: 16
                border.width: 1
                border.color: control.enabled ? "#C0C0C0" : "#55C0C0C0"
            }
        }
    }

    IconButton {
        id: backButton
        objectName: "backButton"
        x: 32
        iconSource: "qrc:///resources/bt_chevron.svg"
        enabled: !settingsPage.proxyHoldsPage
        onClicked: settingsPage.leave()
    }

    MKText {
        id: pageTitle
        anchors.left: backButton.right
        anchors.leftMargin: 16
        anchors.verticalCenter: backButton.verticalCenter
        textId: "ORVANE_SETTINGS_PAGE_TITLE"
        font.pixelSize: 18
        font.capitalization: Font.AllUppercase
    }

    // Under the header whose back button stored the settings, wherever the page is scrolled.
    MKText {
        id: notSavedText
        objectName: "notSavedText"
        anchors.top: backButton.bottom
        anchors.topMargin: 16
        anchors.left: pageTitle.left
        anchors.right: parent.right
        anchors.rightMargin: 88
        visible: settings.notSaved !== ""
        text: TextLayout.laidOut(qsTrId("ORVANE_SETTINGS_NOT_SAVED").replace("%1", function () { return settings.notSaved; }))
              + UILocale.tr
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: settingsPage.failureRed
        font.pixelSize: 14
    }

    MKScrollView {
        id: scrollView
        objectName: "scrollView"
        anchors.top: notSavedText.visible ? notSavedText.bottom : backButton.bottom
        anchors.topMargin: notSavedText.visible ? 16 : 32
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right

        Column {
            id: content
            width: settingsPage.width
            spacing: 16

            // The watch: its picture, name, identity, reset and pending uploads.
            GridLayout {
                objectName: "watchSection"
                visible: settings.showWatchSettings
                columns: 3
                rowSpacing: 16
                columnSpacing: 32

                SVGImage {
                    id: devicePicture
                    objectName: "devicePicture"
                    Layout.rowSpan: 2
                    Layout.alignment: Qt.AlignTop | Qt.AlignRight
                    Layout.preferredWidth: 88
                    Layout.preferredHeight: 120
                    source: "qrc:///resources/settings_"
                            + (settings.deviceType === SettingsViewModel.Band
                               ? (settings.firmwareUpdateAvailable ? "band_update" : "band")
                               : (settings.firmwareUpdateAvailable ? "watch_update" : "watch")) + ".svg"
                    opacity: dropArea.containsDrag ? 0.5 : 1

                    DropArea {
                        id: dropArea
                        objectName: "deviceDropArea"
                        anchors.fill: parent
                        onDropped: {
                            if (drop.hasUrls)
                                settings.droppedFiles(drop.urls);
                        }
                    }
                }

                Row {
                    Layout.columnSpan: 2
                    spacing: 8
                    opacity: settings.showWatchSettings && settings.watchPrefsAvailable ? 1 : 0

                    // Both centred in the row, which is as high as the pencil's ring, so the
                    // scrolled area does not cut the ring's top.
                    TextField {
                        id: nameField
                        objectName: "watchNameField"
                        anchors.verticalCenter: parent.verticalCenter
                        text: settings.watchName
                        maximumLength: 16
                        validator: RegExpValidator { regExp: /[a-zA-Z0-9 _'-]*/ }
                        font.pixelSize: 16
                        // Open: room for the text and its mark where the name goes on.
                        width: activeFocus ? Math.max(250, 7 + typedName.advanceWidth + goesOn.implicitWidth + 7)
                                           : nameShown.width + 2

                        // Out of the edit the whole name shows, elided where it is longer than
                        // the room; the field holds only what the watch takes.
                        MKText {
                            id: nameShown
                            objectName: "watchNameText"
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !nameField.activeFocus
                            text: settings.watchName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            width: Math.min(implicitWidth, 250)
                        }
                        TextMetrics {
                            id: typedName
                            font: nameField.font
                            text: nameField.text
                        }
                        MKText {
                            id: goesOn
                            objectName: "watchNameGoesOn"
                            x: 7 + typedName.advanceWidth
                            anchors.verticalCenter: parent.verticalCenter
                            visible: nameField.activeFocus && settingsPage.watchNameCut
                            text: TextLayout.goesOn
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                        }
                        Behavior on width { NumberAnimation { duration: 200 } }
                        onEditingFinished: settingsPage.applyWatchName()
                        // Enter ends the edit as the pencil does: the name applied, the box closed.
                        onAccepted: settingsPage.forceActiveFocus()
                        style: TextFieldStyle {
                            textColor: control.activeFocus ? "#444" : "transparent"
                            padding.left: control.activeFocus ? 7 : 0
                            padding.right: control.activeFocus ? 7 : 0
                            background: Rectangle {
                                implicitHeight: 32
                                color: "transparent"
                                border.width: control.activeFocus ? 1 : 0
                                border.color: "#C0C0C0"
                            }
                        }
                    }
                    IconButton {
                        objectName: "watchNameEditButton"
                        anchors.verticalCenter: parent.verticalCenter
                        iconSource: "qrc:///resources/ic_small_pencil.svg"
                        activeFocusOnTab: false
                        onClicked: {
                            if (nameField.activeFocus)
                                settingsPage.forceActiveFocus();
                            else
                                nameField.forceActiveFocus();
                        }
                    }
                }

                ColumnLayout {
                    Layout.preferredWidth: 344
                    Layout.alignment: Qt.AlignTop
                    spacing: 4

                    MKText {
                        textId: "ORVANE_SETTINGS_WATCH_SERIAL_NUMBER"
                        font.pixelSize: 14
                        font.bold: true
                    }
                    MKText {
                        text: settings.watchId
                        font.pixelSize: 14
                    }
                    MKText {
                        textId: "ORVANE_SETTINGS_WATCH_SWVERSION"
                        font.pixelSize: 14
                        font.bold: true
                    }
                    MKText {
                        text: settings.watchSoftwareVersion
                        font.pixelSize: 14
                    }
                    RowLayout {
                        spacing: 16

                        SmallButton {
                            objectName: "firmwareUpdateButton"
                            textId: "ORVANE_SETTINGS_UPDATE_BUTTON"
                            isPrimary: true
                            visible: settings.firmwareUpdateAvailable
                            onClicked: {
                                settings.firmwareUpdate();
                                settingsPage.Stack.view.pop();
                            }
                        }
                        MKText {
                            id: releaseNotes
                            objectName: "releaseNotesText"
                            Layout.fillWidth: true
                            text: settings.releaseNotesText
                            // Styled, not rich, text: rich text draws its links in its own blue.
                            textFormat: Text.StyledText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 12
                            color: settingsPage.linkGrey
                            linkColor: settingsPage.linkGrey
                            onLinkActivated: OrvExtensions.openUrl(link)

                            MouseArea {
                                anchors.fill: parent
                                acceptedButtons: Qt.NoButton
                                cursorShape: releaseNotes.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.preferredWidth: 344
                    Layout.alignment: Qt.AlignTop
                    spacing: 8

                    MKText {
                        objectName: "resetLabel"
                        textId: settingsPage.resetLabelId
                        font.pixelSize: 12
                    }
                    SmallButton {
                        id: resetButton
                        objectName: "resetButton"
                        textId: settingsPage.resetButtonId

                        // Over the button: a click's modifiers decide between the two resets.
                        MouseArea {
                            id: resetArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: {
                                if ((mouse.modifiers & Qt.ControlModifier) && settingsPage.ctrlPressed && settingsPage.isWatch)
                                    settings.hardwareReset();
                                else
                                    settings.factoryReset();
                                settingsPage.Stack.view.pop();
                            }
                        }
                    }
                    MKText {
                        objectName: "pendingUploadLabel"
                        Layout.preferredWidth: 344
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        text: settingsPage.pendingUploadOffered ? settingsPage.uploadsPendingLabel
                            : settings.pendingUploadState === SettingsViewModel.Transferring ? settingsPage.uploadsTransferringLabel
                            : ""
                    }
                    SmallButton {
                        objectName: "pendingUploadButton"
                        isPrimary: true
                        textId: settingsPage.pendingUploadButtonId
                        iconSource: settingsPage.pendingUploadOffered ? ""
                            : settings.pendingUploadState === SettingsViewModel.Transferring ? "qrc:///resources/ic_small_refresh.svg"
                            : "qrc:///resources/ic_small_tick.svg"
                        enabled: settings.pendingUploadState === SettingsViewModel.Pending
                        opacity: settings.pendingUploadState === SettingsViewModel.None ? 0 : 1
                        Behavior on opacity { NumberAnimation { duration: 500 } }
                        onClicked: settings.retryUploads()
                    }
                    // A retry that sent nothing says so beside the button that asked for it.
                    MKText {
                        objectName: "pendingUploadOutcome"
                        Layout.preferredWidth: 344
                        visible: settings.retryOutcome !== ""
                        text: TextLayout.laidOut(settings.retryOutcome)
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: settingsPage.failureRed
                        font.pixelSize: 12
                    }
                }
            }

            Rectangle {
                visible: settings.showWatchSettings
                width: parent.width
                height: 1
                color: "#f0f0f1"
            }

            // Golf: course issues and new maps.
            // In line with the watch's details and the general section.
            Row {
                objectName: "golfSection"
                visible: settings.isGolfWatch
                x: 120
                spacing: 32

                Column {
                    width: 344
                    spacing: 8

                    MKText {
                        textId: "ORVANE_SETTINGS_GOLFISSUE_TITLE"
                        font.pixelSize: 14
                        font.bold: true
                    }
                    MKText {
                        width: 350
                        textId: "ORVANE_SETTINGS_GOLFISSUE_DESCRIPTION"
                        textFormat: Text.RichText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        font.family: settingsPage.lightFontName
                    }
                    SmallButton {
                        objectName: "reportGolfIssueButton"
                        textId: "ORVANE_SETTINGS_GOLFISSUE_BUTTON"
                        onClicked: settings.reportGolfIssue()
                    }
                }
                Column {
                    width: 344
                    spacing: 8
                    visible: settings.watchPrefsAvailable

                    MKText {
                        textId: "ORVANE_SETTINGS_UPDATEMAPS_TITLE"
                        font.pixelSize: 14
                        font.bold: true
                    }
                    MKText {
                        id: golfMapsText
                        objectName: "golfMapsText"
                        width: 350
                        text: settings.newGolfMapsText
                        textFormat: Text.StyledText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        font.family: settingsPage.lightFontName
                        linkColor: "#444"
                        onLinkActivated: OrvExtensions.openUrl(link)

                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.NoButton
                            cursorShape: golfMapsText.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                        }
                    }
                    SmallButton {
                        objectName: "updateGolfMapsButton"
                        textId: "ORVANE_SETTINGS_UPDATEMAPS_BUTTON"
                        onClicked: {
                            settings.storeSettings();
                            // As Back: a change not saved is told before the page goes.
                            if (settings.notSaved !== "")
                                return;
                            settings.updateGolfMaps();
                            settingsPage.Stack.view.pop();
                        }
                    }
                }
            }

            Rectangle {
                visible: settings.isGolfWatch
                width: parent.width
                height: 1
                color: "#f0f0f1"
            }

            // General: start-up, profile, new activities.
            GridLayout {
                objectName: "generalSection"
                x: 120
                columns: 2
                columnSpacing: 32
                rowSpacing: 24

                MarlekCheckBox {
                    objectName: "launchAtStartupCheckBox"
                    Layout.preferredWidth: 344
                    textId: "ORVANE_SETTINGS_LANUCHSTARTUP_LABEL"
                    descriptionId: "ORVANE_SETTINGS_LANUCHSTARTUP_DESCRITION"
                    onClicked: settings.launchAtStartup = checked
                    // As the box below: the launch in force, shown again after a store that
                    // could not make the change, must reach the box after its own click.
                    Binding on checked { value: settings.launchAtStartup }
                }
                LinkWithIcon {
                    Layout.preferredWidth: 344
                    titleId: "ORVANE_SETTINGS_PROFILESETTINGS_LABEL"
                    descriptionId: "ORVANE_SETTINGS_PROFILESETTINGS_DESCRIPTION"
                    iconUrl: "qrc:///resources/ic_profile.svg"
                    linkUrl: settings.profileSettingsUrl
                }
                MarlekCheckBox {
                    objectName: "showNewActivitiesCheckBox"
                    Layout.preferredWidth: 344
                    textId: "ORVANE_SETTINGS_SHOWNEW_LABEL"
                    descriptionId: "ORVANE_SETTINGS_SHOWNEW_DESCRITION"
                    onClicked: settings.showNewActivities = checked
                    // Not a plain binding, which the box's own click replaces: the value in force,
                    // shown again after a store that could not save the change, must reach it.
                    Binding on checked { value: settings.showNewActivities }
                }
                // The languages of the catalogues shipped; a choice switches the whole
                // application and is kept for the next start.
                Column {
                    Layout.preferredWidth: 344
                    leftPadding: 56
                    spacing: 8

                    MKText {
                        textId: "ORVANE_SETTINGS_LANGUAGE_LABEL"
                        font.pixelSize: 14
                        font.bold: true
                    }
                    ComboBox {
                        objectName: "languageList"
                        width: 288
                        model: UILocale.availableLocales
                        currentIndex: UILocale.localeIndex
                        // The list's own pick replaces the binding: the language in force, kept
                        // where the choice could not be stored, must show again.
                        onActivated: {
                            settings.languageChosen(index);
                            currentIndex = Qt.binding(function () { return UILocale.localeIndex; });
                        }
                        // In the look of the page's text fields, the chevron turned down.
                        style: ComboBoxStyle {
                            font.pixelSize: 12
                            textColor: "#444"
                            padding.left: 16
                            padding.right: 32
                            background: Rectangle {
                                implicitHeight: 32
                                radius: 16
                                border.width: 1
                                border.color: control.activeFocus ? "#999999" : "#C0C0C0"

                                SVGImage {
                                    anchors.right: parent.right
                                    anchors.rightMargin: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    rotation: -90
                                    source: "qrc:///resources/bt_chevron.svg"
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: "#f0f0f1"
            }

            Button {
                objectName: "advancedSettingsTitle"
                x: 88
                height: 22
                onClicked: settingsPage.showAdvanced = !settingsPage.showAdvanced
                style: ButtonStyle {
                    background: Item {}
                    label: Item {
                        implicitWidth: advancedTitle.x + advancedTitle.implicitWidth
                        implicitHeight: 22

                        SVGImage {
                            anchors.verticalCenter: parent.verticalCenter
                            source: settingsPage.showAdvanced ? "qrc:///resources/btn_advanced_open.svg"
                                                              : "qrc:///resources/btn_advanced_closed.svg"
                        }
                        MKText {
                            id: advancedTitle
                            x: 48
                            anchors.verticalCenter: parent.verticalCenter
                            textId: "ORVANE_SETTINGS_ADVANCED_TITLE"
                            font.pixelSize: 16
                            font.capitalization: Font.AllUppercase
                        }
                    }
                }
            }

            // Advanced: playlists folder, proxy, support data.
            Item {
                id: advancedSection
                objectName: "advancedSection"
                width: parent.width
                height: settingsPage.showAdvanced ? advancedContent.height : 0
                clip: true
                Behavior on height { NumberAnimation { duration: 200 } }

                Rectangle {
                    anchors.fill: advancedContent
                    color: "#f8f8f8"
                }

                Column {
                    id: advancedContent
                    width: parent.width
                    leftPadding: 88
                    rightPadding: 88
                    topPadding: 24
                    bottomPadding: 24
                    spacing: 16

                    Column {
                        visible: settings.isMusicWatch
                        spacing: 8

                        MKText {
                            textId: "ORVANE_SETTINGS_MUSIC_FOLDER_LABEL"
                            font.pixelSize: 14
                            font.bold: true
                        }
                        MKText {
                            textId: "ORVANE_SETTINGS_MUSIC_FOLDER_DESCRIPTION"
                            font.pixelSize: 12
                            font.family: settingsPage.lightFontName
                        }
                        Row {
                            spacing: 16

                            TextField {
                                id: musicFolderField
                                objectName: "musicFolderField"
                                width: 344
                                text: settings.musicFolderPath
                                style: fieldStyle
                                readonly property real iconRoom: musicNote.width
                                // Out of the edit the path shows as it fits, its start cut and
                                // marked as the rename field marks a name that goes on.
                                readonly property bool ownTextShown: activeFocus

                                FontMetrics {
                                    id: folderMetrics
                                    font: musicFolderField.font
                                }
                                MKText {
                                    id: folderShown
                                    objectName: "musicFolderText"
                                    x: 16
                                    width: musicFolderField.width - 32 - musicFolderField.iconRoom
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: !musicFolderField.activeFocus
                                    text: TextLayout.cutAtStart(settings.musicFolderPath, function (shown) {
                                        return folderMetrics.advanceWidth(shown) <= folderShown.width;
                                    })
                                    textFormat: Text.PlainText
                                    font: musicFolderField.font
                                    color: musicFolderField.enabled ? "#444" : "#999"
                                }
                                SVGImage {
                                    id: musicNote
                                    objectName: "musicFolderIcon"
                                    anchors.right: parent.right
                                    anchors.rightMargin: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    source: "qrc:///resources/ic_small_music_note.svg"
                                }
                            }
                            SmallButton {
                                objectName: "browseButton"
                                textId: "ORVANE_BROWSE_BUTTON"
                                isPrimary: true
                                onClicked: {
                                    folderDialog.folder = settings.musicFolderUrl;
                                    folderDialog.open();
                                    // Made by the first open, the dialog starts in the working
                                    // folder: told once more.
                                    folderDialog.folder = settings.musicFolderUrl;
                                }
                            }
                        }
                    }

                    MKText {
                        textId: "ORVANE_SETTINGS_PROXYSETTINGS_TITLE"
                        font.pixelSize: 14
                        font.bold: true
                    }
                    ExclusiveGroup { id: proxyGroup }
                    MarlekRadioButton {
                        objectName: "proxyDirectButton"
                        exclusiveGroup: proxyGroup
                        textId: "ORVANE_SETTINGS_PROXYSETTINGS_DIRECTMETHOD_LABEL"
                        Binding on checked { value: settings.proxyMethod === SettingsViewModel.ProxyDirect }
                        onClicked: settings.proxyMethod = SettingsViewModel.ProxyDirect
                    }
                    MarlekRadioButton {
                        objectName: "proxySystemButton"
                        exclusiveGroup: proxyGroup
                        textId: "ORVANE_SETTINGS_PROXYSETTINGS_SYSTEMMETHOD_LABEL"
                        Binding on checked { value: settings.proxyMethod === SettingsViewModel.ProxySystem }
                        onClicked: settings.proxyMethod = SettingsViewModel.ProxySystem
                    }
                    MarlekRadioButton {
                        objectName: "proxyManualButton"
                        exclusiveGroup: proxyGroup
                        textId: "ORVANE_SETTINGS_PROXYSETTINGS_MANUALMETHOD_LABEL"
                        Binding on checked { value: settings.proxyMethod === SettingsViewModel.ProxyManual }
                        onClicked: settings.proxyMethod = SettingsViewModel.ProxyManual
                    }
                    Row {
                        spacing: 16

                        TextField {
                            objectName: "proxyHostField"
                            width: 344
                            placeholderText: qsTrId("ORVANE_SETTINGS_PROXYSETTINGS_HOSTNAME_PLACEHOLDER") + UILocale.tr
                            text: settings.proxyHost
                            enabled: settings.proxyMethod === SettingsViewModel.ProxyManual
                            style: fieldStyle
                            onTextChanged: settings.proxyHost = text
                        }
                        TextField {
                            objectName: "proxyPortField"
                            width: 120
                            placeholderText: qsTrId("ORVANE_SETTINGS_PROXYSETTINGS_HOSTPORT_PLACEHOLDER") + UILocale.tr
                            text: settings.proxyPort > 0 ? String(settings.proxyPort) : ""
                            validator: IntValidator { bottom: 0; top: 65535 }
                            enabled: settings.proxyMethod === SettingsViewModel.ProxyManual
                            style: fieldStyle
                            onTextChanged: settings.proxyPort = text === "" ? 0 : parseInt(text, 10)
                        }
                    }
                    // For a proxy that asks for them; both empty for one that does not.
                    Row {
                        spacing: 16

                        TextField {
                            objectName: "proxyUserField"
                            width: 232
                            placeholderText: qsTrId("ORVANE_SETTINGS_PROXYSETTINGS_USERNAME_PLACEHOLDER") + UILocale.tr
                            text: settings.proxyUser
                            enabled: settings.proxyMethod === SettingsViewModel.ProxyManual
                            style: fieldStyle
                            onTextChanged: settings.proxyUser = text
                        }
                        TextField {
                            objectName: "proxyPasswordField"
                            width: 232
                            placeholderText: qsTrId("ORVANE_SETTINGS_PROXYSETTINGS_PASSWORD_PLACEHOLDER") + UILocale.tr
                            text: settings.proxyPassword
                            echoMode: TextInput.Password
                            enabled: settings.proxyMethod === SettingsViewModel.ProxyManual
                            style: fieldStyle
                            onTextChanged: settings.proxyPassword = text
                        }
                    }
                    Row {
                        spacing: 16

                        SmallButton {
                            objectName: "verifyProxyButton"
                            textId: "ORVANE_SETTINGS_PROXYSETTINGS_VERIFY_BUTTON"
                            isPrimary: true
                            onClicked: settings.verifyProxyConnection()
                        }
                        SVGImage {
                            id: validityIcon
                            objectName: "proxyValidityIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            readonly property bool checking: settings.proxyValidity === SettingsViewModel.Checking
                            source: settings.proxyValidity === SettingsViewModel.ShouldCheck ? "qrc:///resources/ic_small_exclamation.svg"
                                : checking ? "qrc:///resources/ic_small_refresh.svg"
                                : settings.proxyValidity === SettingsViewModel.Succeeded ? "qrc:///resources/ic_small_tick.svg"
                                : settings.proxyValidity === SettingsViewModel.Failed ? "qrc:///resources/ic_small_cross.svg"
                                : ""
                            onCheckingChanged: if (!checking) rotation = 0

                            RotationAnimation on rotation {
                                from: 360
                                to: 0
                                duration: 2000
                                loops: Animation.Infinite
                                running: validityIcon.checking
                            }
                        }
                        MKText {
                            objectName: "proxyFailureText"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: settings.proxyFailureId !== ""
                            textId: settings.proxyFailureId
                            color: settingsPage.failureRed
                            font.pixelSize: 12
                        }
                    }
                    MKText {
                        objectName: "proxyNotStoredText"
                        visible: settingsPage.proxyHoldsPage
                        textId: "ORVANE_SETTINGS_PROXYSETTINGS_NOT_STORED"
                        font.pixelSize: 12
                    }

                    MKText {
                        textId: "ORVANE_SETTINGS_SUBMITAPPDATA_LABEL"
                        font.pixelSize: 14
                        font.bold: true
                    }
                    MKText {
                        textId: "ORVANE_SETTINGS_SUBMITAPPDATA_DESCRIPTION"
                        font.pixelSize: 12
                        font.family: settingsPage.lightFontName
                    }
                    Row {
                        spacing: 16

                        SmallButton {
                            id: sendLogsButton
                            objectName: "sendLogsButton"
                            textId: settingsPage.sendLogsButtonId
                            iconSource: settings.sendLogsState === SettingsViewModel.Sent ? "qrc:///resources/ic_small_tick.svg"
                                : settings.sendLogsState === SettingsViewModel.Ready ? ""
                                : "qrc:///resources/ic_small_refresh.svg"
                            enabled: settings.sendLogsState === SettingsViewModel.Ready

                            MouseArea {
                                anchors.fill: parent
                                enabled: sendLogsButton.enabled
                                onClicked: {
                                    if ((mouse.modifiers & Qt.ControlModifier) && (mouse.modifiers & Qt.ShiftModifier))
                                        settings.sendWatchAndLogFiles();
                                    else
                                        settings.sendLogFiles();
                                }
                            }
                        }
                        SVGImage {
                            objectName: "sendLogsFailedIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: settings.sendLogsFailed
                            source: "qrc:///resources/ic_small_cross.svg"
                        }
                        MKText {
                            objectName: "sendLogsFailedText"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: settings.sendLogsFailed
                            // What failed, where it is known.
                            text: (settings.sendLogsFailure === "" ? qsTrId("ORVANE_SETTINGS_SUBMITAPPDATA_FAILED")
                                : qsTrId("ORVANE_SETTINGS_SUBMITAPPDATA_FAILED_DETAIL").replace("%1", function () { return settings.sendLogsFailure; }))
                                + UILocale.tr
                            textFormat: Text.PlainText
                            color: settingsPage.failureRed
                            font.pixelSize: 12
                        }
                        MKText {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: settings.sendLogsRefId !== ""
                            textId: "ORVANE_SETTINGS_SUBMITAPPDATA_REFID_LABEL"
                            font.pixelSize: 13
                        }
                        TextField {
                            objectName: "sendLogsRefIdField"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: settings.sendLogsRefId !== ""
                            readOnly: true
                            maximumLength: 12
                            font.pixelSize: 13
                            text: settings.sendLogsRefId
                        }
                    }
                }
            }

            // Legal information: always shown, on a dark ground.
            Rectangle {
                id: footer
                objectName: "footer"
                width: parent.width
                color: "#444"
                height: settingsPage.footerSize()
                Behavior on height { NumberAnimation { duration: 1 } }

                Column {
                    id: footerContent
                    x: 104
                    y: 32
                    width: parent.width - 208
                    spacing: 16

                    MKText {
                        textId: "ORVANE_SETTINGS_LEGAL_TITLE"
                        color: "white"
                        font.pixelSize: 14
                        font.bold: true
                    }
                    GridLayout {
                        columns: 3
                        columnSpacing: 32

                        SettingsFooterLink {
                            objectName: "termsLink"
                            textId: "ORVANE_SETTINGS_LEGAL_T_AND_C_LINK"
                        }
                        SettingsFooterLink {
                            objectName: "licenceLink"
                            text: qsTrId("ORVANE_SETTINGS_LEGAL_LICENSE_OSS_LINK").replace(/%1/g, settings.licenseFileUrl)
                                  + UILocale.tr
                        }
                        SVGImage {
                            Layout.rowSpan: 2
                            source: "qrc:///resources/logo_MK_light.svg"
                        }
                        SettingsFooterLink {
                            objectName: "privacyLink"
                            Layout.columnSpan: 2
                            textId: "ORVANE_SETTINGS_LEGAL_PRIVACY_LINK"
                        }
                        MKText {
                            objectName: "versionText"
                            Layout.columnSpan: 3
                            text: settingsPage.versionText
                            color: "#f0f0f1"
                            font.pixelSize: 11
                        }
                        Item {
                            Layout.columnSpan: 3
                            height: 8
                        }
                        MKText {
                            Layout.columnSpan: 3
                            textId: "ORVANE_SETTINGS_COPYRIGHT_NOTICE"
                            color: "#999"
                            font.pixelSize: 11
                            font.family: settingsPage.lightFontName
                        }
                    }
                }
            }
        }
    }

    FileDialog {
        id: folderDialog
        title: qsTrId("ORVANE_SETTINGS_BROWSE_TITLE") + UILocale.tr
        selectFolder: true
        selectExisting: true
        onAccepted: settings.musicFolderUrl = folderDialog.fileUrl
    }
}
