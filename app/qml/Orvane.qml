import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Window 2.15
import QtGraphicalEffects 1.0
import Orvane 1.0

// The window page: a stack of pages under the window's own buttons and the help panel.
Window {
    id: window

    property string serverFlag: ""
    property string serverEnvironment: ""
    readonly property string titleSuffix: " (%1)".arg(serverEnvironment)
    property bool showSupportPopup: false
    // The family's name differs between platforms, so it is read from the loaded face.
    property string lightFontName: lightFont.name

    readonly property bool musicPageShown: stackView.currentItem !== null
                                           && stackView.currentItem.objectName === "musicPage"

    signal stackViewChanged()
    signal showMusicPage()
    signal ejectStorage()
    signal closeWindow()

    width: 960
    height: 593
    minimumWidth: 960
    maximumWidth: 960
    minimumHeight: 593
    maximumHeight: 593
    flags: Qt.Window | Qt.MSWindowsFixedSizeDialogHint
    title: "Marlek Strandel" + (serverEnvironment !== "" ? titleSuffix : "")
    visible: true

    FontLoader {
        id: lightFont
        source: "qrc:/resources/Montserrat-Light.otf"
    }

    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.closeWindow()
    }

    StackView {
        id: stackView
        objectName: "stackView"
        anchors.fill: parent
        anchors.topMargin: 32
        initialItem: Qt.resolvedUrl("Page.qml")

        // The pages' white, part of the help panel's snapshot (the window's own white is not).
        Rectangle {
            anchors.fill: parent
            z: -1
            color: "white"
        }

        delegate: StackViewDelegate {
            function transitionFinished(properties) {
                properties.exitItem.x = 0;
                properties.exitItem.opacity = 1;
            }

            pushTransition: StackViewTransition {
                PropertyAnimation { target: enterItem; property: "x"; from: 150; to: 0; duration: 500 }
                PropertyAnimation { target: enterItem; property: "opacity"; from: 0; to: 1; duration: 200 }
                PropertyAnimation { target: exitItem; property: "opacity"; from: 1; to: 0; duration: 200 }
            }
            popTransition: StackViewTransition {
                PropertyAnimation { target: exitItem; property: "x"; from: 0; to: 150; duration: 500 }
                PropertyAnimation { target: exitItem; property: "opacity"; from: 1; to: 0; duration: 200 }
                PropertyAnimation { target: enterItem; property: "opacity"; from: 0; to: 1; duration: 200 }
            }
        }
    }

    SVGImage {
        objectName: "serverBadge"
        anchors.top: parent.top
        anchors.topMargin: 4
        anchors.left: parent.left
        visible: source != ""
        source: window.serverFlag === "beta" ? "qrc:///resources/badge_beta.svg"
              : window.serverFlag === "test" ? "qrc:///resources/badge_test.svg"
              : window.serverFlag === "eval" ? "qrc:///resources/badge_eval.svg" : ""
    }

    // The music page's buttons stay here, outside the stack, so they do not slide with it.
    IconButton {
        id: refreshButton
        objectName: "refreshButton"

        property var model: window.musicPageShown ? stackView.currentItem.musicModel : null

        anchors.top: parent.top
        anchors.topMargin: 32
        anchors.right: ejectButton.left
        anchors.rightMargin: 24
        iconSource: "qrc:///resources/btn_refreshAllplaylist.svg"
        visible: window.musicPageShown
        enabled: model ? model.scanForPlaylistsEnabled : false
        opacity: !visible ? 0 : enabled ? 1 : 0.7
        onClicked: model.scanForPlaylists()

        RotationAnimation on rotation {
            from: 360
            to: 0
            duration: 2000
            loops: Animation.Infinite
            alwaysRunToEnd: true
            running: refreshButton.visible && !refreshButton.enabled
        }
    }

    IconButton {
        id: ejectButton
        objectName: "windowEjectButton"
        anchors.top: parent.top
        anchors.topMargin: 32
        anchors.right: parent.right
        anchors.rightMargin: 96
        iconSource: "qrc:///resources/bt_eject.svg"
        isPrimary: true
        opacity: window.musicPageShown ? 1 : 0
        visible: opacity > 0
        onClicked: window.ejectStorage()

        Behavior on opacity { NumberAnimation { duration: 500 } }
    }

    // The help panel: the page behind it blurred, the links on a pane from the right.
    Item {
        id: helpPanel
        anchors.fill: parent
        visible: window.showSupportPopup || panelFade.opacity > 0

        Item {
            id: panelFade
            anchors.fill: parent
            opacity: window.showSupportPopup ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }

            Rectangle {
                anchors.fill: parent
                color: "white"
            }
            // Made afresh at each opening, so it holds the page shown then, not the one of an
            // earlier opening, and keeps it still while the panel is open.
            Loader {
                anchors.fill: parent
                anchors.topMargin: 32
                active: helpPanel.visible
                sourceComponent: Item {
                    readonly property bool software: GraphicsInfo.api === GraphicsInfo.Software

                    ShaderEffectSource {
                        id: snapshot
                        objectName: "supportBackdrop"
                        anchors.fill: parent
                        sourceItem: stackView
                        live: false
                        // The software scene graph runs no shader, so no blur: there the snapshot
                        // is taken at a sixth of its size and stretched back smoothly, which
                        // blurs it too.
                        visible: parent.software
                        textureSize: parent.software ? Qt.size(Math.ceil(width / 6), Math.ceil(height / 6)) : Qt.size(0, 0)
                        smooth: true
                    }
                    Loader {
                        anchors.fill: parent
                        active: !parent.software
                        sourceComponent: FastBlur {
                            source: snapshot
                            radius: 32
                            transparentBorder: true
                        }
                    }
                }
            }
            Rectangle {
                anchors.fill: parent
                color: "#fcfcfc"
                opacity: 0.3
            }
        }

        // A click that no link or button takes closes the panel.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            enabled: window.showSupportPopup
            onClicked: window.showSupportPopup = false
        }

        Rectangle {
            id: pane
            objectName: "supportPanel"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            anchors.rightMargin: window.showSupportPopup ? 0 : -width / 2
            width: 374
            color: Qt.rgba(1, 1, 1, 0.95)
            border.width: 1
            border.color: "#eee"
            opacity: panelFade.opacity
            Behavior on anchors.rightMargin { NumberAnimation { duration: 200 } }

            MKText {
                id: supportTitle
                x: 16
                y: 80
                textId: "ORVANE_WATCH_WINDOW_SUPPORT_TITLE"
                font.pixelSize: 22
                font.bold: true
            }

            // SupportLinks keeps 10 px to either side of this.
            Item {
                anchors.top: supportTitle.bottom
                anchors.topMargin: 24
                anchors.left: parent.left
                anchors.leftMargin: 6
                anchors.right: parent.right
                height: supportLinks.height

                SupportLinks {
                    id: supportLinks
                    objectName: "supportLinks"
                    // Closer while a sentence over the links needs the room, so all five fit.
                    itemSpacing: allOffered ? 48 : 24
                }
            }
        }
    }

    IconButton {
        objectName: "supportButton"
        anchors.top: parent.top
        anchors.topMargin: 32
        anchors.right: parent.right
        anchors.rightMargin: 32
        iconSource: "qrc:///resources/bt_support.svg"
        onClicked: window.showSupportPopup = !window.showSupportPopup
    }
}
