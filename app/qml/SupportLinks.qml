import QtQuick 2.15

// The five help links; a key missing from supportLinks leaves its link inert.
Item {
    id: links

    property int itemSpacing: 24
    property var supportLinks: false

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

        LinkWithIcon {
            objectName: "linkMANUAL"
            titleId: "ORVANE_SETTINGS_MANUALS_LABEL"
            descriptionId: "ORVANE_SETTINGS_MANUALS_DESCRIPTION"
            iconUrl: "qrc:///resources/ic_manual.svg"
            linkUrl: links.address("MANUAL")
        }
        LinkWithIcon {
            objectName: "linkFORUM"
            titleId: "ORVANE_SETTINGS_FORUM_LABEL"
            descriptionId: "ORVANE_SETTINGS_FORUM_DESCRIPTION"
            iconUrl: "qrc:///resources/ic_forum.svg"
            linkUrl: links.address("FORUM")
        }
        LinkWithIcon {
            objectName: "linkFAQ"
            titleId: "ORVANE_SETTINGS_FAQS_LABEL"
            descriptionId: "ORVANE_SETTINGS_FAQS_DESCRIPTION"
            iconUrl: "qrc:///resources/mks-faq-icon.png"
            linkUrl: links.address("FAQ")
        }
        LinkWithIcon {
            objectName: "linkVIDEO"
            titleId: "ORVANE_SETTINGS_TUTORIALS_LABEL"
            descriptionId: "ORVANE_SETTINGS_TUTORIALS_DESCRIPTION"
            iconUrl: "qrc:///resources/ic_video.svg"
            linkUrl: links.address("VIDEO")
        }
        LinkWithIcon {
            objectName: "linkCONTACT"
            titleId: "ORVANE_SETTINGS_CONTACTSUPPORT_LABEL"
            descriptionId: "ORVANE_SETTINGS_CONTACTSUPPORT_DESCRIPTION"
            iconUrl: "qrc:///resources/mks-contact-phone.png"
            linkUrl: links.address("CONTACT")
        }
    }
}
