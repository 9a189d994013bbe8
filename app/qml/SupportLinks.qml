import QtQuick 2.15

// The five help links; a key missing from supportLinks leaves its link inert and pale, and a
// sentence over the links says why.
Item {
    id: links

    property int itemSpacing: 24
    property var supportLinks: false
    // The service answered that it is busy, before it gave any links.
    property bool serviceBusy: false

    // False until a configuration has given the links; it may give none.
    readonly property bool configured: links.supportLinks !== false
    readonly property bool allOffered: ["MANUAL", "FORUM", "FAQ", "VIDEO", "CONTACT"].every(function (key) {
        return links.address(key) !== "";
    })

    function address(key) {
        return links.supportLinks && links.supportLinks[key] !== undefined ? String(links.supportLinks[key]) : "";
    }

    x: 10
    width: parent ? parent.width - 20 : 0
    height: column.height

    Column {
        id: column
        width: parent.width
        spacing: links.itemSpacing

        MKText {
            objectName: "supportLinksNote"
            width: parent.width
            visible: !links.allOffered
            wrapMode: Text.WordWrap
            font.pixelSize: 14
            textId: links.configured ? "ORVANE_WATCH_WINDOW_SUPPORT_NOT_OFFERED"
                    : links.serviceBusy ? "ORVANE_WATCH_WINDOW_SUPPORT_BUSY"
                    : "ORVANE_WATCH_WINDOW_SUPPORT_NOT_YET"
            sentence: true
        }
        SupportLink {
            objectName: "linkMANUAL"
            titleId: "ORVANE_SETTINGS_MANUALS_LABEL"
            descriptionId: "ORVANE_SETTINGS_MANUALS_DESCRIPTION"
            iconUrl: "qrc:///resources/ic_manual.svg"
            linkUrl: links.address("MANUAL")
        }
        SupportLink {
            objectName: "linkFORUM"
            titleId: "ORVANE_SETTINGS_FORUM_LABEL"
            descriptionId: "ORVANE_SETTINGS_FORUM_DESCRIPTION"
            iconUrl: "qrc:///resources/ic_forum.svg"
            linkUrl: links.address("FORUM")
        }
        SupportLink {
            objectName: "linkFAQ"
            titleId: "ORVANE_SETTINGS_FAQS_LABEL"
            descriptionId: "ORVANE_SETTINGS_FAQS_DESCRIPTION"
            iconUrl: "qrc:///resources/mks-faq-icon.png"
            linkUrl: links.address("FAQ")
        }
        SupportLink {
            objectName: "linkVIDEO"
            titleId: "ORVANE_SETTINGS_TUTORIALS_LABEL"
            descriptionId: "ORVANE_SETTINGS_TUTORIALS_DESCRIPTION"
            iconUrl: "qrc:///resources/ic_video.svg"
            linkUrl: links.address("VIDEO")
        }
        SupportLink {
            objectName: "linkCONTACT"
            titleId: "ORVANE_SETTINGS_CONTACTSUPPORT_LABEL"
            descriptionId: "ORVANE_SETTINGS_CONTACTSUPPORT_DESCRIPTION"
            iconUrl: "qrc:///resources/mks-contact-phone.png"
            linkUrl: links.address("CONTACT")
        }
    }

    // A link without an address is drawn pale, as the sentence over the links says; pale is
    // kept for that, so the link under the pointer shows its title underlined.
    component SupportLink: LinkWithIcon {
        underlineOnHover: true
        opacity: linkUrl === "" ? 0.4 : 1
    }
}
