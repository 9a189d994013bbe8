<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>SelvarUI</name>
    <message id="ORVANE_APP_BAD_INSTALL_MESSAGE">
        <source>The application is not installed correctly. Please install it again.</source>
        <translation>The application is not installed correctly. Please install it again.</translation>
    </message>
    <message id="ORVANE_APP_BAD_INSTALL_TITLE">
        <source>Installation problem</source>
        <translation>Installation problem</translation>
    </message>
    <message id="ORVANE_APP_SYS_TRAY_EXIT">
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message id="ORVANE_APP_SYS_TRAY_OPEN">
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message id="ORVANE_BROWSE_BUTTON">
        <source>Browse</source>
        <translation>Browse</translation>
    </message>
    <message id="ORVANE_FAILURE_BUSY">
        <source>the service is busy right now.</source>
        <translation>the service is busy right now.</translation>
    </message>
    <message id="ORVANE_FAILURE_BUSY_UNTIL">
        <source>the service is busy until %1.</source>
        <translation>the service is busy until %1.</translation>
    </message>
    <message id="ORVANE_FAILURE_CLOSED">
        <source>the service closed the connection.</source>
        <translation>the service closed the connection.</translation>
    </message>
    <message id="ORVANE_FAILURE_CONNECTION">
        <source>the connection to the service failed.</source>
        <translation>the connection to the service failed.</translation>
    </message>
    <message id="ORVANE_FAILURE_DAMAGED">
        <source>the file that arrived was damaged.</source>
        <translation>the file that arrived was damaged.</translation>
    </message>
    <message id="ORVANE_FAILURE_FILES_UNREADABLE">
        <source>the files to send could not be read.</source>
        <translation>the files to send could not be read.</translation>
    </message>
    <message id="ORVANE_FAILURE_HOST_NOT_FOUND">
        <source>the service was not found on the network. Check the internet connection.</source>
        <translation>the service was not found on the network. Check the internet connection.</translation>
    </message>
    <message id="ORVANE_FAILURE_NETWORK_LOST">
        <source>the network connection was lost.</source>
        <translation>the network connection was lost.</translation>
    </message>
    <message id="ORVANE_FAILURE_NOT_FOUND">
        <source>the service did not find what was requested.</source>
        <translation>the service did not find what was requested.</translation>
    </message>
    <message id="ORVANE_FAILURE_NOT_PROCESSED">
        <source>the service could not process what was sent.</source>
        <translation>the service could not process what was sent.</translation>
    </message>
    <message id="ORVANE_FAILURE_NOT_SENT">
        <source>the request could not be made.</source>
        <translation>the request could not be made.</translation>
    </message>
    <message id="ORVANE_FAILURE_NO_ADDRESS">
        <source>the address of the service is not known.</source>
        <translation>the address of the service is not known.</translation>
    </message>
    <message id="ORVANE_FAILURE_PROXY">
        <source>the connection through the proxy failed.</source>
        <translation>the connection through the proxy failed.</translation>
    </message>
    <message id="ORVANE_FAILURE_PROXY_AUTH">
        <source>the proxy did not accept the user name and password.</source>
        <translation>the proxy did not accept the user name and password.</translation>
    </message>
    <message id="ORVANE_FAILURE_PROXY_CLOSED">
        <source>the proxy closed the connection.</source>
        <translation>the proxy closed the connection.</translation>
    </message>
    <message id="ORVANE_FAILURE_PROXY_NOT_FOUND">
        <source>the proxy was not found.</source>
        <translation>the proxy was not found.</translation>
    </message>
    <message id="ORVANE_FAILURE_PROXY_REFUSED">
        <source>the proxy refused the connection.</source>
        <translation>the proxy refused the connection.</translation>
    </message>
    <message id="ORVANE_FAILURE_PROXY_TIMED_OUT">
        <source>the proxy did not answer in time.</source>
        <translation>the proxy did not answer in time.</translation>
    </message>
    <message id="ORVANE_FAILURE_REFUSED">
        <source>the service refused the connection.</source>
        <translation>the service refused the connection.</translation>
    </message>
    <message id="ORVANE_FAILURE_REQUEST_NOT_TAKEN">
        <source>the service could not take the request.</source>
        <translation>the service could not take the request.</translation>
    </message>
    <message id="ORVANE_FAILURE_REQUEST_REFUSED">
        <source>the service refused the request.</source>
        <translation>the service refused the request.</translation>
    </message>
    <message id="ORVANE_FAILURE_SECURE_CONNECTION">
        <source>a secure connection to the service could not be made.</source>
        <translation>a secure connection to the service could not be made.</translation>
    </message>
    <message id="ORVANE_FAILURE_SERVICE_PROBLEM">
        <source>the service met a problem of its own.</source>
        <translation>the service met a problem of its own.</translation>
    </message>
    <message id="ORVANE_FAILURE_TIMED_OUT">
        <source>the service did not answer in time.</source>
        <translation>the service did not answer in time.</translation>
    </message>
    <message id="ORVANE_FAILURE_UNAVAILABLE">
        <source>the service is not available right now.</source>
        <translation>the service is not available right now.</translation>
    </message>
    <message id="ORVANE_FAILURE_UNREADABLE_ANSWER">
        <source>the service's answer could not be read.</source>
        <translation>the service's answer could not be read.</translation>
    </message>
    <message id="ORVANE_FAILURE_UPDATE_NOT_DOWNLOADED">
        <source>The update could not be downloaded.</source>
        <translation>The update could not be downloaded.</translation>
    </message>
    <message id="ORVANE_FAILURE_UPDATE_NOT_DOWNLOADED_DETAIL">
        <source>The update could not be downloaded: %1</source>
        <translation>The update could not be downloaded: %1</translation>
    </message>
    <message id="ORVANE_FAILURE_UPDATE_NOT_SAVED">
        <source>The update was downloaded but not saved: check your Downloads folder's room and permissions.</source>
        <translation>The update was downloaded but not saved: check your Downloads folder's room and permissions.</translation>
    </message>
    <message id="ORVANE_MUSIC_ADDING_PLAYLIST_LABEL">
        <source>Adding to watch</source>
        <translation>Adding to watch</translation>
    </message>
    <message id="ORVANE_MUSIC_ADD_COMPLETE_PLAYLIST_LABEL">
        <source>Complete!</source>
        <translation>Complete!</translation>
    </message>
    <message id="ORVANE_MUSIC_ADD_PLAYLIST_BUTTON">
        <source>Add to watch</source>
        <translation>Add to watch</translation>
    </message>
    <message id="ORVANE_MUSIC_ALLTRACKSMISSING_ERROR_MESSAGE">
        <source>None of the tracks of the playlist were found on this computer.</source>
        <translation>None of the tracks of the playlist were found on this computer.</translation>
    </message>
    <message id="ORVANE_MUSIC_ALLTRACKSMISSING_ERROR_TITLE">
        <source>Tracks missing</source>
        <translation>Tracks missing</translation>
    </message>
    <message id="ORVANE_MUSIC_BROWSE_BUTTON">
        <source>Browse</source>
        <translation>Browse</translation>
    </message>
    <message id="ORVANE_MUSIC_CANCEL_BUTTON">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="ORVANE_MUSIC_CANCEL_PLAYLIST_BUTTON">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="ORVANE_MUSIC_COPY_READONLY_ERROR_MESSAGE">
        <source>“%1” was not copied: your watch's music storage cannot be written to, so nothing on it was changed. Unplug your watch, plug it in again and add the playlist to your watch once more.</source>
        <translation>“%1” was not copied: your watch's music storage cannot be written to, so nothing on it was changed. Unplug your watch, plug it in again and add the playlist to your watch once more.</translation>
    </message>
    <message id="ORVANE_MUSIC_COPY_STOPPED_READONLY_ERROR_MESSAGE">
        <source>“%1” was not copied: your watch's music storage could no longer be written to while it was being copied. Unplug your watch, plug it in again and add the playlist to your watch once more.</source>
        <translation>“%1” was not copied: your watch's music storage could no longer be written to while it was being copied. Unplug your watch, plug it in again and add the playlist to your watch once more.</translation>
    </message>
    <message id="ORVANE_MUSIC_DELETE_ERROR_MESSAGE">
        <source>A playlist could not be removed from your watch.</source>
        <translation>A playlist could not be removed from your watch.</translation>
    </message>
    <message id="ORVANE_MUSIC_DELETE_ERROR_TITLE">
        <source>Remove failed</source>
        <translation>Remove failed</translation>
    </message>
    <message id="ORVANE_MUSIC_DELETE_KEPT_ERROR_MESSAGE">
        <source>“%1” is still on your watch: some of its files could not be deleted from your watch's music storage. Unplug your watch, plug it in again and remove the playlist once more.</source>
        <translation>“%1” is still on your watch: some of its files could not be deleted from your watch's music storage. Unplug your watch, plug it in again and remove the playlist once more.</translation>
    </message>
    <message id="ORVANE_MUSIC_DELETE_LISTED_ERROR_MESSAGE">
        <source>“%1” was removed from your watch, but the list of playlists on your watch could not be updated, so your watch may still name it. Refresh the playlists to update the list.</source>
        <translation>“%1” was removed from your watch, but the list of playlists on your watch could not be updated, so your watch may still name it. Refresh the playlists to update the list.</translation>
    </message>
    <message id="ORVANE_MUSIC_DELETE_PARTLY_ERROR_TITLE">
        <source>Remove incomplete</source>
        <translation>Remove incomplete</translation>
    </message>
    <message id="ORVANE_MUSIC_DELETE_READONLY_ERROR_MESSAGE">
        <source>“%1” is still on your watch: your watch's music storage cannot be written to, so nothing on it was changed. Unplug your watch, plug it in again and remove the playlist once more.</source>
        <translation>“%1” is still on your watch: your watch's music storage cannot be written to, so nothing on it was changed. Unplug your watch, plug it in again and remove the playlist once more.</translation>
    </message>
    <message id="ORVANE_MUSIC_DELETE_TRACKSLEFT_ERROR_MESSAGE">
        <source>“%1” was removed from your watch, but some of its tracks could not be deleted and still take room on it. Refresh the playlists to find them, then remove them.</source>
        <translation>“%1” was removed from your watch, but some of its tracks could not be deleted and still take room on it. Refresh the playlists to find them, then remove them.</translation>
    </message>
    <message id="ORVANE_MUSIC_EJECT_DENIED_ERROR_MESSAGE">
        <source>This computer does not let this application eject the watch's music storage. Eject it from your file manager instead, or unplug the watch while no music is being copied.</source>
        <translation>This computer does not let this application eject the watch's music storage. Eject it from your file manager instead, or unplug the watch while no music is being copied.</translation>
    </message>
    <message id="ORVANE_MUSIC_EJECT_ERROR_MESSAGE">
        <source>The watch's music storage is still in use, so it was not ejected. Close any program or window that uses it, then try again.</source>
        <translation>The watch's music storage is still in use, so it was not ejected. Close any program or window that uses it, then try again.</translation>
    </message>
    <message id="ORVANE_MUSIC_EJECT_ERROR_TITLE">
        <source>Watch not ejected</source>
        <translation>Watch not ejected</translation>
    </message>
    <message id="ORVANE_MUSIC_EJECT_FAILED_ERROR_MESSAGE">
        <source>The watch's music storage could not be ejected.</source>
        <translation>The watch's music storage could not be ejected.</translation>
    </message>
    <message id="ORVANE_MUSIC_EJECT_NOTMOUNTED_ERROR_MESSAGE">
        <source>The watch's music storage is no longer mounted where it was found, so there was nothing to eject. It may have been ejected already.</source>
        <translation>The watch's music storage is no longer mounted where it was found, so there was nothing to eject. It may have been ejected already.</translation>
    </message>
    <message id="ORVANE_MUSIC_EJECT_OTHER_ERROR_MESSAGE">
        <source>The watch's music storage could not be ejected: %1.</source>
        <translation>The watch's music storage could not be ejected: %1.</translation>
    </message>
    <message id="ORVANE_MUSIC_FOLDERNOTSAVED_ERROR_MESSAGE">
        <source>%1. The page shows the playlists of %2, the folder in force.</source>
        <translation>%1. The page shows the playlists of %2, the folder in force.</translation>
    </message>
    <message id="ORVANE_MUSIC_FOLDERNOTSAVED_ERROR_TITLE">
        <source>Folder not saved</source>
        <translation>Folder not saved</translation>
    </message>
    <message id="ORVANE_MUSIC_FOLDERNOTSAVED_NOFOLDER_ERROR_MESSAGE">
        <source>%1. No playlists folder is chosen yet.</source>
        <translation>%1. No playlists folder is chosen yet.</translation>
    </message>
    <message id="ORVANE_MUSIC_LARGERTHANWATCH_ERROR_MESSAGE">
        <source>“%1” needs %2, more than your watch's music storage holds, so it was not copied.</source>
        <translation>“%1” needs %2, more than your watch's music storage holds, so it was not copied.</translation>
    </message>
    <message id="ORVANE_MUSIC_LAUNCHITUNES_BUTTON">
        <source>Open iTunes</source>
        <translation>Open iTunes</translation>
    </message>
    <message id="ORVANE_MUSIC_LEGACYITUNES_ERROR_MESSAGE">
        <source>Open iTunes once to bring its library up to date.</source>
        <translation>Open iTunes once to bring its library up to date.</translation>
    </message>
    <message id="ORVANE_MUSIC_LEGACYITUNES_ERROR_TITLE">
        <source>Old iTunes library</source>
        <translation>Old iTunes library</translation>
    </message>
    <message id="ORVANE_MUSIC_MAXPLAYLISTS_ERROR_MESSAGE">
        <source>Your watch holds at most %1 playlists.</source>
        <translation>Your watch holds at most %1 playlists.</translation>
    </message>
    <message id="ORVANE_MUSIC_MAXPLAYLISTS_ERROR_TITLE">
        <source>Too many playlists</source>
        <translation>Too many playlists</translation>
    </message>
    <message id="ORVANE_MUSIC_NOPLAYLISTS_ERROR_MESSAGE">
        <source>Choose the folder that holds your .m3u and .m3u8 playlists.</source>
        <translation>Choose the folder that holds your .m3u and .m3u8 playlists.</translation>
    </message>
    <message id="ORVANE_MUSIC_NOPLAYLISTS_ERROR_TITLE">
        <source>No playlists found</source>
        <translation>No playlists found</translation>
    </message>
    <message id="ORVANE_MUSIC_NOROOM_ERROR_MESSAGE">
        <source>“%1” needs %2, but your watch has only %3 free, so it was not copied. Remove a playlist from your watch to make room for it.</source>
        <translation>“%1” needs %2, but your watch has only %3 free, so it was not copied. Remove a playlist from your watch to make room for it.</translation>
    </message>
    <message id="ORVANE_MUSIC_OK_BUTTON">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="ORVANE_MUSIC_PAGE_FREESPACE" numerus="yes">
        <source>&lt;span style='font-size:14px'&gt;%1&lt;/span&gt;&lt;br/&gt;&lt;span style='font-size:12px; font-family:Montserrat; font-weight:300'&gt;Remaining&lt;/span&gt;</source>
        <translation>
            <numerusform>&lt;span style='font-size:14px'&gt;%1&lt;/span&gt;&lt;br/&gt;&lt;span style='font-size:12px; font-family:Montserrat; font-weight:300'&gt;Remaining&lt;/span&gt;</numerusform>
            <numerusform>&lt;span style='font-size:14px'&gt;%1&lt;/span&gt;&lt;br/&gt;&lt;span style='font-size:12px; font-family:Montserrat; font-weight:300'&gt;Remaining&lt;/span&gt;</numerusform>
        </translation>
    </message>
    <message id="ORVANE_MUSIC_PAGE_NONE_FOUND">
        <source>No playlists were found in %1 or on your watch.</source>
        <translation>No playlists were found in %1 or on your watch.</translation>
    </message>
    <message id="ORVANE_MUSIC_PAGE_NO_FOLDER">
        <source>No playlists folder is chosen in Settings, and your watch holds no playlists.</source>
        <translation>No playlists folder is chosen in Settings, and your watch holds no playlists.</translation>
    </message>
    <message id="ORVANE_MUSIC_PAGE_NO_MATCH">
        <source>No playlist matches “%1”.</source>
        <translation>No playlist matches “%1”.</translation>
    </message>
    <message id="ORVANE_MUSIC_PAGE_SCANNING">
        <source>Looking for playlists…</source>
        <translation>Looking for playlists…</translation>
    </message>
    <message id="ORVANE_MUSIC_PAGE_SCANNING_FOLDER">
        <source>Looking for playlists in %1…</source>
        <translation>Looking for playlists in %1…</translation>
    </message>
    <message id="ORVANE_MUSIC_PAGE_SEARCH_PLACEHOLDER">
        <source>Search playlist</source>
        <translation>Search playlist</translation>
    </message>
    <message id="ORVANE_MUSIC_PAGE_TITLE">
        <source>Available playlists</source>
        <translation>Available playlists</translation>
    </message>
    <message id="ORVANE_MUSIC_REFRESHING_PLAYLIST_LABEL">
        <source>Refreshing</source>
        <translation>Refreshing</translation>
    </message>
    <message id="ORVANE_MUSIC_REFRESH_OUTOFSYNC_PLAYLIST_BUTTON">
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message id="ORVANE_MUSIC_REMOVEPLAYLIST_ERROR_MESSAGE">
        <source>This playlist is only on your watch. Removing it deletes it.</source>
        <translation>This playlist is only on your watch. Removing it deletes it.</translation>
    </message>
    <message id="ORVANE_MUSIC_REMOVEPLAYLIST_ERROR_TITLE">
        <source>Remove playlist?</source>
        <translation>Remove playlist?</translation>
    </message>
    <message id="ORVANE_MUSIC_REMOVE_BUTTON">
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message id="ORVANE_MUSIC_REMOVE_OUTOFSYNC_PLAYLIST_BUTTON">
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message id="ORVANE_MUSIC_REMOVE_PLAYLIST_BUTTON">
        <source>Remove from watch</source>
        <translation>Remove from watch</translation>
    </message>
    <message id="ORVANE_MUSIC_REMOVING_PLAYLIST_LABEL">
        <source>Removing from watch</source>
        <translation>Removing from watch</translation>
    </message>
    <message id="ORVANE_MUSIC_SIZE_GB">
        <source>%L1 GB</source>
        <translation>%L1 GB</translation>
    </message>
    <message id="ORVANE_MUSIC_SIZE_KB">
        <source>%L1 KB</source>
        <translation>%L1 KB</translation>
    </message>
    <message id="ORVANE_MUSIC_SIZE_MB">
        <source>%L1 MB</source>
        <translation>%L1 MB</translation>
    </message>
    <message id="ORVANE_MUSIC_SOMETRACKSMISSING_ERROR_MESSAGE">
        <source>Some tracks of the playlist were not found on this computer.</source>
        <translation>Some tracks of the playlist were not found on this computer.</translation>
    </message>
    <message id="ORVANE_MUSIC_SOMETRACKSMISSING_ERROR_TITLE">
        <source>Some tracks missing</source>
        <translation>Some tracks missing</translation>
    </message>
    <message id="ORVANE_MUSIC_SONG_COUNT_LABEL" numerus="yes">
        <source>%1 song(s)</source>
        <translation>
            <numerusform>%1 song</numerusform>
            <numerusform>%1 songs</numerusform>
        </translation>
    </message>
    <message id="ORVANE_MUSIC_TOOLARGE_ERROR_MESSAGE">
        <source>“%1” needs %2, but your watch has only %3 free, so it was not copied. Its room is taken by files that are not playlists: open your watch's music storage in your file manager, delete the files you no longer need, then try again.</source>
        <translation>“%1” needs %2, but your watch has only %3 free, so it was not copied. Its room is taken by files that are not playlists: open your watch's music storage in your file manager, delete the files you no longer need, then try again.</translation>
    </message>
    <message id="ORVANE_MUSIC_TOOLARGE_ERROR_TITLE">
        <source>Not enough room on your watch</source>
        <translation>Not enough room on your watch</translation>
    </message>
    <message id="ORVANE_MUSIC_WATCHFULL_ERROR_MESSAGE">
        <source>Your watch ran out of room while the playlist was being copied, so it was not copied. Remove a playlist from your watch to make room for it.</source>
        <translation>Your watch ran out of room while the playlist was being copied, so it was not copied. Remove a playlist from your watch to make room for it.</translation>
    </message>
    <message id="ORVANE_MUSIC_WATCHFULL_ERROR_TITLE">
        <source>Watch filled up</source>
        <translation>Watch filled up</translation>
    </message>
    <message id="ORVANE_MUSIC_WRITE_ERROR_MESSAGE">
        <source>This track could not be copied to your watch: %1</source>
        <translation>This track could not be copied to your watch: %1</translation>
    </message>
    <message id="ORVANE_MUSIC_WRITE_ERROR_TITLE">
        <source>Copy failed</source>
        <translation>Copy failed</translation>
    </message>
    <message id="ORVANE_SETTINGS_ADVANCED_TITLE">
        <source>Advanced settings</source>
        <translation>Advanced settings</translation>
    </message>
    <message id="ORVANE_SETTINGS_APPLICATION_VERSION_TEXT">
        <source>Version: %1</source>
        <translation>Version: %1</translation>
    </message>
    <message id="ORVANE_SETTINGS_BROWSE_TITLE">
        <source>Select Playlists Folder</source>
        <translation>Select Playlists Folder</translation>
    </message>
    <message id="ORVANE_SETTINGS_CONTACTSUPPORT_DESCRIPTION">
        <source>Troubleshoot issues with your device</source>
        <translation>Troubleshoot issues with your device</translation>
    </message>
    <message id="ORVANE_SETTINGS_CONTACTSUPPORT_LABEL">
        <source>Contact</source>
        <translation>Contact</translation>
    </message>
    <message id="ORVANE_SETTINGS_COPYRIGHT_NOTICE">
        <source>© Marlek Sports. All rights reserved.</source>
        <translation>© Marlek Sports. All rights reserved.</translation>
    </message>
    <message id="ORVANE_SETTINGS_FAQS_DESCRIPTION">
        <source>Search for answers to frequently asked questions</source>
        <translation>Search for answers to frequently asked questions</translation>
    </message>
    <message id="ORVANE_SETTINGS_FAQS_LABEL">
        <source>FAQs</source>
        <translation>FAQs</translation>
    </message>
    <message id="ORVANE_SETTINGS_FORUM_DESCRIPTION">
        <source>Ask questions and get answers from experts</source>
        <translation>Ask questions and get answers from experts</translation>
    </message>
    <message id="ORVANE_SETTINGS_FORUM_LABEL">
        <source>Forum</source>
        <translation>Forum</translation>
    </message>
    <message id="ORVANE_SETTINGS_GOLFISSUE_BUTTON">
        <source>Report issue</source>
        <translation>Report issue</translation>
    </message>
    <message id="ORVANE_SETTINGS_GOLFISSUE_DESCRIPTION">
        <source>&lt;p&gt;Notice missing golf courses or inaccuracies in golf course location, design, layout or distances?&lt;/p&gt;&lt;br/&gt;&lt;p&gt;Report the issue and we'll work hard to fix it.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Notice missing golf courses or inaccuracies in golf course location, design, layout or distances?&lt;/p&gt;&lt;br/&gt;&lt;p&gt;Report the issue and we'll work hard to fix it.&lt;/p&gt;</translation>
    </message>
    <message id="ORVANE_SETTINGS_GOLFISSUE_TITLE">
        <source>Report golf course issue</source>
        <translation>Report golf course issue</translation>
    </message>
    <message id="ORVANE_SETTINGS_LANGUAGE_LABEL">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="ORVANE_SETTINGS_LANUCHSTARTUP_DESCRITION">
        <source>Run this application in the background after restarting your computer</source>
        <translation>Run this application in the background after restarting your computer</translation>
    </message>
    <message id="ORVANE_SETTINGS_LANUCHSTARTUP_LABEL">
        <source>Launch at startup</source>
        <translation>Launch at startup</translation>
    </message>
    <message id="ORVANE_SETTINGS_LEGAL_LICENSE_OSS_LINK">
        <source>&lt;a href='%1'&gt;Licensing and Open Source Software&lt;/a&gt;</source>
        <translation>&lt;a href='%1'&gt;Licensing and Open Source Software&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_SETTINGS_LEGAL_PRIVACY_LINK">
        <source>&lt;a href='http://kivalo.marlek.com/content/privacy'&gt;Privacy Policy&lt;/a&gt;</source>
        <translation>&lt;a href='http://kivalo.marlek.com/content/privacy'&gt;Privacy Policy&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_SETTINGS_LEGAL_TITLE">
        <source>Legal information and agreement</source>
        <translation>Legal information and agreement</translation>
    </message>
    <message id="ORVANE_SETTINGS_LEGAL_T_AND_C_LINK">
        <source>&lt;a href='https://www.marlek.com/legal/terms'&gt;Marlek Terms and Conditions&lt;/a&gt;</source>
        <translation>&lt;a href='https://www.marlek.com/legal/terms'&gt;Marlek Terms and Conditions&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_SETTINGS_MANUALS_DESCRIPTION">
        <source>Everything you need to know about your device</source>
        <translation>Everything you need to know about your device</translation>
    </message>
    <message id="ORVANE_SETTINGS_MANUALS_LABEL">
        <source>Manuals</source>
        <translation>Manuals</translation>
    </message>
    <message id="ORVANE_SETTINGS_MUSIC_FOLDER_DESCRIPTION">
        <source>Where we'll scan for .m3u and .m3u8 playlist files</source>
        <translation>Where we'll scan for .m3u and .m3u8 playlist files</translation>
    </message>
    <message id="ORVANE_SETTINGS_MUSIC_FOLDER_LABEL">
        <source>Playlists folder</source>
        <translation>Playlists folder</translation>
    </message>
    <message id="ORVANE_SETTINGS_NOT_SAVED">
        <source>Not saved: %1. The page shows the settings in force.</source>
        <translation>Not saved: %1. The page shows the settings in force.</translation>
    </message>
    <message id="ORVANE_SETTINGS_PAGE_TITLE">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROFILESETTINGS_DESCRIPTION">
        <source>Manage personal settings on the Marlek website</source>
        <translation>Manage personal settings on the Marlek website</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROFILESETTINGS_LABEL">
        <source>Profile Settings</source>
        <translation>Profile Settings</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_DIRECTMETHOD_LABEL">
        <source>Direct connection to the internet (default)</source>
        <translation>Direct connection to the internet (default)</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_FAILED_ANSWER">
        <source>Marlek Sports answered with an error.</source>
        <translation>Marlek Sports answered with an error.</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_FAILED_INCOMPLETE">
        <source>Enter the proxy's host and port.</source>
        <translation>Enter the proxy's host and port.</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_FAILED_PROXY">
        <source>The proxy could not be reached.</source>
        <translation>The proxy could not be reached.</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_FAILED_PROXY_AUTH">
        <source>The proxy did not accept the user name and password.</source>
        <translation>The proxy did not accept the user name and password.</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_FAILED_TIMEOUT">
        <source>No answer in time.</source>
        <translation>No answer in time.</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_FAILED_UNREACHABLE">
        <source>Marlek Sports could not be reached. Check the internet connection.</source>
        <translation>Marlek Sports could not be reached. Check the internet connection.</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_HOSTNAME_PLACEHOLDER">
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_HOSTPORT_PLACEHOLDER">
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_MANUALMETHOD_LABEL">
        <source>Manual proxy configuration</source>
        <translation>Manual proxy configuration</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_NOT_STORED">
        <source>Not saved. Correct these settings, or choose another method, to leave this page.</source>
        <translation>Not saved. Correct these settings, or choose another method, to leave this page.</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_PASSWORD_PLACEHOLDER">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_SYSTEMMETHOD_LABEL">
        <source>Use System Settings</source>
        <translation>Use System Settings</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_TITLE">
        <source>Proxy Settings</source>
        <translation>Proxy Settings</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_USERNAME_PLACEHOLDER">
        <source>User name</source>
        <translation>User name</translation>
    </message>
    <message id="ORVANE_SETTINGS_PROXYSETTINGS_VERIFY_BUTTON">
        <source>Verify connection</source>
        <translation>Verify connection</translation>
    </message>
    <message id="ORVANE_SETTINGS_RELEASENOTES_LINK">
        <source>&lt;a href='%1'&gt;Release notes&lt;/a&gt;</source>
        <translation>&lt;a href='%1'&gt;Release notes&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_SETTINGS_RESET_BAND_LABEL">
        <source>Return fitness tracker to factory defaults</source>
        <translation>Return fitness tracker to factory defaults</translation>
    </message>
    <message id="ORVANE_SETTINGS_RESET_BUTTON">
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message id="ORVANE_SETTINGS_RESET_WATCH_LABEL">
        <source>Return watch to factory defaults</source>
        <translation>Return watch to factory defaults</translation>
    </message>
    <message id="ORVANE_SETTINGS_SHOWNEW_DESCRITION">
        <source>Open folder when new activities are saved to your computer</source>
        <translation>Open folder when new activities are saved to your computer</translation>
    </message>
    <message id="ORVANE_SETTINGS_SHOWNEW_LABEL">
        <source>Show new activities</source>
        <translation>Show new activities</translation>
    </message>
    <message id="ORVANE_SETTINGS_SUBMITAPPDATA_BUTTON">
        <source>Send now</source>
        <translation>Send now</translation>
    </message>
    <message id="ORVANE_SETTINGS_SUBMITAPPDATA_DESCRIPTION">
        <source>Help us troubleshoot your issue by sending log files</source>
        <translation>Help us troubleshoot your issue by sending log files</translation>
    </message>
    <message id="ORVANE_SETTINGS_SUBMITAPPDATA_FAILED">
        <source>Not sent. Check the internet connection and try again.</source>
        <translation>Not sent. Check the internet connection and try again.</translation>
    </message>
    <message id="ORVANE_SETTINGS_SUBMITAPPDATA_FAILED_DETAIL">
        <source>Not sent: %1</source>
        <translation>Not sent: %1</translation>
    </message>
    <message id="ORVANE_SETTINGS_SUBMITAPPDATA_LABEL">
        <source>Submit app data</source>
        <translation>Submit app data</translation>
    </message>
    <message id="ORVANE_SETTINGS_SUBMITAPPDATA_REFID_LABEL">
        <source>Reference ID: </source>
        <translation>Reference ID: </translation>
    </message>
    <message id="ORVANE_SETTINGS_SUBMITAPPDATA_SENDING_BUTTON">
        <source>Sending</source>
        <translation>Sending</translation>
    </message>
    <message id="ORVANE_SETTINGS_SUBMITAPPDATA_SENT_BUTTON">
        <source>Sent</source>
        <translation>Sent</translation>
    </message>
    <message id="ORVANE_SETTINGS_SUBMITAPPDATA_TRANSFERRING_BUTTON">
        <source>Transferring</source>
        <translation>Transferring</translation>
    </message>
    <message id="ORVANE_SETTINGS_TURN_OFF_BUTTON">
        <source>Turn off</source>
        <translation>Turn off</translation>
    </message>
    <message id="ORVANE_SETTINGS_TURN_OFF_WATCH_LABEL">
        <source>Turn off watch</source>
        <translation>Turn off watch</translation>
    </message>
    <message id="ORVANE_SETTINGS_TUTORIALS_DESCRIPTION">
        <source>Watch tutorial videos to get the best from your device</source>
        <translation>Watch tutorial videos to get the best from your device</translation>
    </message>
    <message id="ORVANE_SETTINGS_TUTORIALS_LABEL">
        <source>Tutorials</source>
        <translation>Tutorials</translation>
    </message>
    <message id="ORVANE_SETTINGS_UPDATEMAPS_BUTTON">
        <source>Update maps</source>
        <translation>Update maps</translation>
    </message>
    <message id="ORVANE_SETTINGS_UPDATEMAPS_DESCRIPTION">
        <source>Find the courses near you with the &lt;a href='%1'&gt;golf course finder&lt;/a&gt;, then update the maps on your watch.</source>
        <translation>Find the courses near you with the &lt;a href='%1'&gt;golf course finder&lt;/a&gt;, then update the maps on your watch.</translation>
    </message>
    <message id="ORVANE_SETTINGS_UPDATEMAPS_TITLE">
        <source>Get new maps with golf courses</source>
        <translation>Get new maps with golf courses</translation>
    </message>
    <message id="ORVANE_SETTINGS_UPDATE_BUTTON">
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message id="ORVANE_SETTINGS_UPLOADSCOMPLETE_BUTTON">
        <source>Complete</source>
        <translation>Complete</translation>
    </message>
    <message id="ORVANE_SETTINGS_UPLOADSNOTKEPT_LABEL" numerus="yes">
        <source>%1 activity(s) sent to Marlek Sports but not kept on this computer yet</source>
        <translation>
            <numerusform>%1 activity sent to Marlek Sports but not kept on this computer yet</numerusform>
            <numerusform>%1 activities sent to Marlek Sports but not kept on this computer yet</numerusform>
        </translation>
    </message>
    <message id="ORVANE_SETTINGS_UPLOADSRETRIED_FAILED" numerus="yes">
        <source>Tried again at %1. They could not be sent.</source>
        <translation>
            <numerusform>Tried again at %1. It could not be sent.</numerusform>
            <numerusform>Tried again at %1. They could not be sent.</numerusform>
        </translation>
    </message>
    <message id="ORVANE_SETTINGS_UPLOADSRETRIED_FAILED_DETAIL" numerus="yes">
        <source>Tried again at %1. They could not be sent: %2</source>
        <translation>
            <numerusform>Tried again at %1. It could not be sent: %2</numerusform>
            <numerusform>Tried again at %1. They could not be sent: %2</numerusform>
        </translation>
    </message>
    <message id="ORVANE_SETTINGS_UPLOADSRETRIED_NOT_KEPT" numerus="yes">
        <source>Tried again at %1. They were sent to Marlek Sports but could not be kept on this computer: %2.</source>
        <translation>
            <numerusform>Tried again at %1. It was sent to Marlek Sports but could not be kept on this computer: %2.</numerusform>
            <numerusform>Tried again at %1. They were sent to Marlek Sports but could not be kept on this computer: %2.</numerusform>
        </translation>
    </message>
    <message id="ORVANE_SETTINGS_UPLOADSTRANSFERRING_BUTTON">
        <source>Transferring</source>
        <translation>Transferring</translation>
    </message>
    <message id="ORVANE_SETTINGS_UPLOADSTRANSFERRING_LABEL">
        <source>Attempting to transfer</source>
        <translation>Attempting to transfer</translation>
    </message>
    <message id="ORVANE_SETTINGS_UPLOADSTRYAGAIN_BUTTON">
        <source>Try again</source>
        <translation>Try again</translation>
    </message>
    <message id="ORVANE_SETTINGS_UPLOADSTRYAGAIN_LABEL" numerus="yes">
        <source>%1 activity(s) waiting to upload to Marlek Sports</source>
        <translation>
            <numerusform>%1 activity waiting to upload to Marlek Sports</numerusform>
            <numerusform>%1 activities waiting to upload to Marlek Sports</numerusform>
        </translation>
    </message>
    <message id="ORVANE_SETTINGS_WATCH_SERIAL_NUMBER">
        <source>Serial Number</source>
        <translation>Serial Number</translation>
    </message>
    <message id="ORVANE_SETTINGS_WATCH_SWVERSION">
        <source>Software</source>
        <translation>Software</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ACCEPT_LEGAL_BUTTON">
        <source>Accept</source>
        <translation>Accept</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CHARGED_D">
        <source>All done and fully charged. You can unplug your device.</source>
        <translation>All done and fully charged. You can unplug your device.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CHARGED_DONE_TEXT">
        <source>All done and fully charged.</source>
        <translation>All done and fully charged.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CHARGED_LEAD_TEXT">
        <source>Fully charged.</source>
        <translation>Fully charged.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CHARGED_REST_TEXT">
        <source>You can unplug your device.</source>
        <translation>You can unplug your device.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CHARGED_T">
        <source>Charged</source>
        <translation>Charged</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CHARGING_D">
        <source>All done. You can unplug your device or leave it to charge.</source>
        <translation>All done. You can unplug your device or leave it to charge.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CHARGING_DONE_TEXT">
        <source>All done.</source>
        <translation>All done.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CHARGING_REST_TEXT">
        <source>You can unplug your device or leave it to charge.</source>
        <translation>You can unplug your device or leave it to charge.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CHARGING_T">
        <source>Charging</source>
        <translation>Charging</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CHECK_LEGAL_D">
        <source>Please read and accept the &lt;a href='https://www.marlek.com/legal/terms'&gt;terms and conditions&lt;/a&gt; to use this application.</source>
        <translation>Please read and accept the &lt;a href='https://www.marlek.com/legal/terms'&gt;terms and conditions&lt;/a&gt; to use this application.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CHECK_LEGAL_T">
        <source>Terms and conditions</source>
        <translation>Terms and conditions</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CONFIRM_GOLF_GLOBALUPDATE_D">
        <source>The golf course maps on your watch are loaded again from Marlek Sports, with the courses you chose. Keep your watch connected meanwhile.</source>
        <translation>The golf course maps on your watch are loaded again from Marlek Sports, with the courses you chose. Keep your watch connected meanwhile.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CONFIRM_GOLF_GLOBALUPDATE_T">
        <source>Update golf maps</source>
        <translation>Update golf maps</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CONFIRM_RESET_D">
        <source>Your device returns to factory defaults. Activities not yet synced are lost.</source>
        <translation>Your device returns to factory defaults. Activities not yet synced are lost.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CONFIRM_RESET_GOLF_D">
        <source>Your watch returns to factory defaults and its golf courses are loaded again.</source>
        <translation>Your watch returns to factory defaults and its golf courses are loaded again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CONFIRM_RESET_GOLF_T">
        <source>Reset your golf watch?</source>
        <translation>Reset your golf watch?</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CONFIRM_RESET_MUSIC_D">
        <source>Your watch returns to factory defaults and its music is removed.</source>
        <translation>Your watch returns to factory defaults and its music is removed.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CONFIRM_RESET_MUSIC_T">
        <source>Reset your watch?</source>
        <translation>Reset your watch?</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CONFIRM_RESET_T">
        <source>Reset your device?</source>
        <translation>Reset your device?</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CONNECTED_D">
        <source>Your device is connected.</source>
        <translation>Your device is connected.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CONNECTED_T">
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CONTACTING_SERVER_D">
        <source>Connecting to Marlek Sports.</source>
        <translation>Connecting to Marlek Sports.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CONTACTING_SERVER_T">
        <source>Contacting server</source>
        <translation>Contacting server</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CRASH_REPORT_D" numerus="yes">
        <source>This application closed unexpectedly in earlier runs, and %n report(s) of those crashes are kept on this computer. Send the %n &lt;a href='%1'&gt;crash report(s)&lt;/a&gt; to help us fix it? Not now deletes them.</source>
        <translation>
            <numerusform>This application closed unexpectedly in an earlier run, and a report of it is kept on this computer. Send the &lt;a href='%1'&gt;crash report&lt;/a&gt; to help us fix it? Not now deletes it.</numerusform>
            <numerusform>This application closed unexpectedly in earlier runs, and %n reports of those crashes are kept on this computer. Send the %n &lt;a href='%1'&gt;crash reports&lt;/a&gt; to help us fix it? Not now deletes them.</numerusform>
        </translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CRASH_REPORT_T">
        <source>Something went wrong</source>
        <translation>Something went wrong</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CRASH_REPORT_UPLOAD_D" numerus="yes">
        <source>Sending the %n crash report(s).</source>
        <translation>
            <numerusform>Sending the crash report.</numerusform>
            <numerusform>Sending the %n crash reports.</numerusform>
        </translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_CRASH_REPORT_UPLOAD_T" numerus="yes">
        <source>Sending report(s)</source>
        <translation>
            <numerusform>Sending report</numerusform>
            <numerusform>Sending reports</numerusform>
        </translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_DO_CUSTOM_REGISTER_BUTTON">
        <source>Register</source>
        <translation>Register</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_DO_MUSIC_SCAN_BUTTON">
        <source>Find playlists</source>
        <translation>Find playlists</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_DO_SW_UPDATE_BUTTON">
        <source>Update now</source>
        <translation>Update now</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_EJECTED_STORAGE_D">
        <source>You ejected the music storage of your watch. To copy music to it again, unplug your watch and plug it in again.</source>
        <translation>You ejected the music storage of your watch. To copy music to it again, unplug your watch and plug it in again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_EJECTED_STORAGE_T">
        <source>Music storage ejected</source>
        <translation>Music storage ejected</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CANNOT_CONNECT_D">
        <source>Another application may be using your device: %1</source>
        <translation>Another application may be using your device: %1</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CANNOT_CONNECT_T">
        <source>Cannot connect</source>
        <translation>Cannot connect</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CONFIG_FATAL_PROBLEM_D">
        <source>The configuration cannot be used. &lt;a href='%1'&gt;Details&lt;/a&gt;</source>
        <translation>The configuration cannot be used. &lt;a href='%1'&gt;Details&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CONFIG_FATAL_PROBLEM_T">
        <source>Configuration problem</source>
        <translation>Configuration problem</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CONFIG_PROBLEM_D">
        <source>The configuration could not be read from the address your device keeps: %1 Click Reset to return your device to factory defaults: its activities are kept, it uses the standard address again, and you are asked to sign in to register it again.</source>
        <translation>The configuration could not be read from the address your device keeps: %1 Click Reset to return your device to factory defaults: its activities are kept, it uses the standard address again, and you are asked to sign in to register it again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CONFIG_PROBLEM_T">
        <source>Configuration problem</source>
        <translation>Configuration problem</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CONFIG_UNAVAILABLE_PROBLEM_D">
        <source>Marlek Sports is not available right now. Try again in a few minutes.</source>
        <translation>Marlek Sports is not available right now. Try again in a few minutes.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CONFIG_UNAVAILABLE_PROBLEM_D_BAND">
        <source>Marlek Sports is not available right now, so your device cannot be synced. Your device charges meanwhile.</source>
        <translation>Marlek Sports is not available right now, so your device cannot be synced. Your device charges meanwhile.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CONFIG_UNAVAILABLE_PROBLEM_D_WATCH">
        <source>Marlek Sports is not available right now, so your device cannot be synced. Your device charges meanwhile.</source>
        <translation>Marlek Sports is not available right now, so your device cannot be synced. Your device charges meanwhile.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CONFIG_UNAVAILABLE_PROBLEM_T">
        <source>Service unavailable</source>
        <translation>Service unavailable</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CONFIG_UNAVAILABLE_TIME_PROBLEM_D">
        <source>Marlek Sports is busy until %1. Try again after that.</source>
        <translation>Marlek Sports is busy until %1. Try again after that.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CONFIG_UNAVAILABLE_TIME_PROBLEM_D_BAND">
        <source>Marlek Sports is busy until %1, so your device cannot be synced now. Your device charges meanwhile.</source>
        <translation>Marlek Sports is busy until %1, so your device cannot be synced now. Your device charges meanwhile.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CONFIG_UNAVAILABLE_TIME_PROBLEM_D_WATCH">
        <source>Marlek Sports is busy until %1, so your device cannot be synced now. Your device charges meanwhile.</source>
        <translation>Marlek Sports is busy until %1, so your device cannot be synced now. Your device charges meanwhile.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CONFIG_UNAVAILABLE_TIME_PROBLEM_T">
        <source>Service unavailable</source>
        <translation>Service unavailable</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CRASH_REPORT_NOT_SENT_D" numerus="yes">
        <source>The %n crash report(s) could not be sent: %1 They are kept, and you are asked again at the next start.</source>
        <translation>
            <numerusform>The crash report could not be sent: %1 It is kept, and you are asked again at the next start.</numerusform>
            <numerusform>The %n crash reports could not be sent: %1 They are kept, and you are asked again at the next start.</numerusform>
        </translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CRASH_REPORT_NOT_SENT_T" numerus="yes">
        <source>Report(s) not sent</source>
        <translation>
            <numerusform>Report not sent</numerusform>
            <numerusform>Reports not sent</numerusform>
        </translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CRASH_REPORT_OTHERS_NOT_SENT_D" numerus="yes">
        <source>The other %n could not be sent: %1 They are kept, and you are asked again at the next start.</source>
        <translation>
            <numerusform>The other one could not be sent: %1 It is kept, and you are asked again at the next start.</numerusform>
            <numerusform>The other %n could not be sent: %1 They are kept, and you are asked again at the next start.</numerusform>
        </translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_CRASH_REPORT_PARTLY_SENT_D" numerus="yes">
        <source>%n crash report(s) were sent.</source>
        <translation>
            <numerusform>%n crash report was sent.</numerusform>
            <numerusform>%n crash reports were sent.</numerusform>
        </translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_EXT_VOLUME_PROBLEM_D">
        <source>The music storage of your watch needs formatting. Its music is removed.</source>
        <translation>The music storage of your watch needs formatting. Its music is removed.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_EXT_VOLUME_PROBLEM_T">
        <source>Music storage problem</source>
        <translation>Music storage problem</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_FIRMWARE_CHECK_FAILED_BUSY_UNTIL_D">
        <source>New software could not be checked for: %1 Click Got it to go on; it is checked when you plug your device in again after that. &lt;a href='%2'&gt;Customer support&lt;/a&gt;</source>
        <translation>New software could not be checked for: %1 Click Got it to go on; it is checked when you plug your device in again after that. &lt;a href='%2'&gt;Customer support&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_FIRMWARE_CHECK_FAILED_D">
        <source>New software could not be checked for: %1 Click Got it to go on; it is checked when you plug your device in again. &lt;a href='%2'&gt;Customer support&lt;/a&gt;</source>
        <translation>New software could not be checked for: %1 Click Got it to go on; it is checked when you plug your device in again. &lt;a href='%2'&gt;Customer support&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_FIRMWARE_CHECK_FAILED_ON_RESET_BUSY_UNTIL_D">
        <source>Your device was reset, but its software could not be loaded: %1 Click Got it to go on; it is checked when you plug your device in again after that. &lt;a href='%2'&gt;Customer support&lt;/a&gt;</source>
        <translation>Your device was reset, but its software could not be loaded: %1 Click Got it to go on; it is checked when you plug your device in again after that. &lt;a href='%2'&gt;Customer support&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_FIRMWARE_CHECK_FAILED_ON_RESET_D">
        <source>Your device was reset, but its software could not be loaded: %1 It is checked when you plug your device in again. &lt;a href='%2'&gt;Customer support&lt;/a&gt;</source>
        <translation>Your device was reset, but its software could not be loaded: %1 It is checked when you plug your device in again. &lt;a href='%2'&gt;Customer support&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_FIRMWARE_CHECK_FAILED_T">
        <source>Update check failed</source>
        <translation>Update check failed</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_FIX_COURSE_INDEX_D">
        <source>The golf course list of your watch needs repair.</source>
        <translation>The golf course list of your watch needs repair.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_FIX_COURSE_INDEX_T">
        <source>Golf courses need repair</source>
        <translation>Golf courses need repair</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_FIX_MAPS_D">
        <source>The golf maps of your watch need to be loaded again.</source>
        <translation>The golf maps of your watch need to be loaded again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_FIX_MAPS_T">
        <source>Golf maps need repair</source>
        <translation>Golf maps need repair</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_GET_KIVALO_USER_D">
        <source>Your account's settings could not be read from Marlek Sports: %1 Click Sign in to register your device again in your browser, or unplug it and connect it again later.</source>
        <translation>Your account's settings could not be read from Marlek Sports: %1 Click Sign in to register your device again in your browser, or unplug it and connect it again later.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_GET_KIVALO_USER_T">
        <source>Account settings not read</source>
        <translation>Account settings not read</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_INTERNAL_ERROR_D">
        <source>Something went wrong. &lt;a href='%1'&gt;Customer support&lt;/a&gt;</source>
        <translation>Something went wrong. &lt;a href='%1'&gt;Customer support&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_INTERNAL_ERROR_T">
        <source>Internal error</source>
        <translation>Internal error</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_INT_VOLUME_PROBLEM_D">
        <source>The internal storage of your device needs a reset.</source>
        <translation>The internal storage of your device needs a reset.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_INT_VOLUME_PROBLEM_T">
        <source>Storage problem</source>
        <translation>Storage problem</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_ANSWER_D">
        <source>Marlek Sports could not do what was asked: %1</source>
        <translation>Marlek Sports could not do what was asked: %1</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_ANSWER_T">
        <source>Service problem</source>
        <translation>Service problem</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_D">
        <source>Marlek Sports cannot be reached: %1</source>
        <translation>Marlek Sports cannot be reached: %1</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_NOT_FOUND_DETAIL">
        <source>the service was not found on the network.</source>
        <translation>the service was not found on the network.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_T">
        <source>Network problem</source>
        <translation>Network problem</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_UNAVAILABLE_D">
        <source>Marlek Sports did not take the request: %1</source>
        <translation>Marlek Sports did not take the request: %1</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_UNAVAILABLE_T">
        <source>Service unavailable</source>
        <translation>Service unavailable</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM_D">
        <source>%1 This version no longer works with Marlek Sports: get the new one from www.marlek.com. It closes when you click Got it.</source>
        <translation>%1 This version no longer works with Marlek Sports: get the new one from www.marlek.com. It closes when you click Got it.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM_T">
        <source>Application not updated</source>
        <translation>Application not updated</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_ORVANE_DOWNLOAD_FAILED_D">
        <source>%1 This version still works: click Got it to go on, and get the new one from www.marlek.com when you wish.</source>
        <translation>%1 This version still works: click Got it to go on, and get the new one from www.marlek.com when you wish.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_ORVANE_DOWNLOAD_FAILED_T">
        <source>Application not updated</source>
        <translation>Application not updated</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_ORVANE_NOT_COMPATIBLE_D">
        <source>This version no longer works with Marlek Sports. It closes when you click Got it: get the new one from www.marlek.com.</source>
        <translation>This version no longer works with Marlek Sports. It closes when you click Got it: get the new one from www.marlek.com.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_ORVANE_NOT_COMPATIBLE_T">
        <source>Update required</source>
        <translation>Update required</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_ORVANE_UNSUPPORTED_OS_D">
        <source>A newer version of this application is available, but it needs a newer operating system than this computer has. This version goes on working: click Got it to go on with it.</source>
        <translation>A newer version of this application is available, but it needs a newer operating system than this computer has. This version goes on working: click Got it to go on with it.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_ORVANE_UNSUPPORTED_OS_T">
        <source>System not supported</source>
        <translation>System not supported</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_PROCESS_MANIFEST_ERROR_D">
        <source>The files of your device could not be read: %1</source>
        <translation>The files of your device could not be read: %1</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_PROCESS_MANIFEST_ERROR_T">
        <source>Sync problem</source>
        <translation>Sync problem</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_QUICKFIX_ERROR_D">
        <source>The satellite data could not be loaded: %1</source>
        <translation>The satellite data could not be loaded: %1</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_QUICKFIX_ERROR_T">
        <source>GPS data not updated</source>
        <translation>GPS data not updated</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_RECOVERY_MODE_D">
        <source>Your device needs a reset to work again.</source>
        <translation>Your device needs a reset to work again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_RECOVERY_MODE_T">
        <source>Device in recovery mode</source>
        <translation>Device in recovery mode</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_REGISTRATION_ERROR_D">
        <source>Your device could not be registered: %1 Click Sign in to register it again in your browser, or unplug it and connect it again later.</source>
        <translation>Your device could not be registered: %1 Click Sign in to register it again in your browser, or unplug it and connect it again later.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_REGISTRATION_ERROR_T">
        <source>Registration failed</source>
        <translation>Registration failed</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_REST_SYNC_ERROR_D">
        <source>Your settings could not be synced: %1.</source>
        <translation>Your settings could not be synced: %1.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_REST_SYNC_ERROR_T">
        <source>Sync problem</source>
        <translation>Sync problem</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_SOFTWARE_NOT_DOWNLOADED_D">
        <source>Your device's software could not be downloaded: %1</source>
        <translation>Your device's software could not be downloaded: %1</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_SOFTWARE_NOT_DOWNLOADED_ON_RESET_D">
        <source>Your device was reset, but its software could not be downloaded: %1</source>
        <translation>Your device was reset, but its software could not be downloaded: %1</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_SOFTWARE_NOT_DOWNLOADED_T">
        <source>Software not downloaded</source>
        <translation>Software not downloaded</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_STATE_D">
        <source>Please unplug your device and connect it again.</source>
        <translation>Please unplug your device and connect it again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_STATE_T">
        <source>Something went wrong</source>
        <translation>Something went wrong</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_STEP_ANSWER">
        <source>Click Try again to send the request again.</source>
        <translation>Click Try again to send the request again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_STEP_BUSY_UNTIL">
        <source>Click Try again after that time.</source>
        <translation>Click Try again after that time.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_STEP_CONNECTION">
        <source>Check the internet connection, then click Try again.</source>
        <translation>Check the internet connection, then click Try again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_STEP_PROXY">
        <source>Check the proxy settings in Settings, then click Try again.</source>
        <translation>Check the proxy settings in Settings, then click Try again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_STEP_SOFTWARE_ANSWER">
        <source>Click Try again to be offered the update again.</source>
        <translation>Click Try again to be offered the update again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_STEP_SOFTWARE_BUSY_UNTIL">
        <source>Click Got it to go on; the update is offered when you plug your device in again after that.</source>
        <translation>Click Got it to go on; the update is offered when you plug your device in again after that.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_STEP_SOFTWARE_ON_RESET_BUSY_UNTIL">
        <source>Click Got it to go on; it is checked when you plug your device in again after that.</source>
        <translation>Click Got it to go on; it is checked when you plug your device in again after that.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_STEP_UNAVAILABLE">
        <source>Click Try again in a few minutes.</source>
        <translation>Click Try again in a few minutes.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_TRY_REBOOT_PROBLEM_D">
        <source>Restart your watch to go on.</source>
        <translation>Restart your watch to go on.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_TRY_REBOOT_PROBLEM_T">
        <source>Restart needed</source>
        <translation>Restart needed</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_UPLOAD_STEP_ERROR_D">
        <source>Some step counts could not be sent: %1</source>
        <translation>Some step counts could not be sent: %1</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_UPLOAD_STEP_ERROR_T">
        <source>Upload failed</source>
        <translation>Upload failed</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_UPLOAD_WORKOUT_ERROR_D" numerus="yes">
        <source>%n activity(s) could not be sent: %1</source>
        <translation>
            <numerusform>An activity could not be sent: %1</numerusform>
            <numerusform>Some activities could not be sent: %1</numerusform>
        </translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_UPLOAD_WORKOUT_ERROR_T">
        <source>Upload failed</source>
        <translation>Upload failed</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_VOLUME_BROKEN_PROBLEM_D">
        <source>The storage of your device cannot be read.</source>
        <translation>The storage of your device cannot be read.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_VOLUME_BROKEN_PROBLEM_T">
        <source>Storage problem</source>
        <translation>Storage problem</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_WATCH_CONNECTION_D">
        <source>The device stopped answering. Unplug it and connect it again. &lt;a href='%1'&gt;FAQ&lt;/a&gt;</source>
        <translation>The device stopped answering. Unplug it and connect it again. &lt;a href='%1'&gt;FAQ&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_WATCH_CONNECTION_T">
        <source>Connection problem</source>
        <translation>Connection problem</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_WATCH_REFUSED_D">
        <source>Your device answered, but refused to give its settings. Unplug it and connect it again. &lt;a href='%1'&gt;FAQ&lt;/a&gt;</source>
        <translation>Your device answered, but refused to give its settings. Unplug it and connect it again. &lt;a href='%1'&gt;FAQ&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ERROR_WATCH_REFUSED_T">
        <source>Connection problem</source>
        <translation>Connection problem</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_FACTORY_RESET_D">
        <source>Returning your device to factory defaults. Keep it connected.</source>
        <translation>Returning your device to factory defaults. Keep it connected.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_FACTORY_RESET_ONGOING_D">
        <source>Your device restarts to finish the reset. Keep it connected.</source>
        <translation>Your device restarts to finish the reset. Keep it connected.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_FACTORY_RESET_ONGOING_T">
        <source>Finishing reset</source>
        <translation>Finishing reset</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_FACTORY_RESET_T">
        <source>Resetting</source>
        <translation>Resetting</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_FIX_COURSE_INDEX_BUTTON">
        <source>Repair courses</source>
        <translation>Repair courses</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_FIX_GOLF_MAPS_BUTTON">
        <source>Update maps</source>
        <translation>Update maps</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_FORMAT_BUTTON">
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_GOLF_GLOBAL_UPDATE_D">
        <source>Copying the new golf course maps to your watch.</source>
        <translation>Copying the new golf course maps to your watch.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_GOLF_GLOBAL_UPDATE_T">
        <source>Updating golf maps</source>
        <translation>Updating golf maps</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_GOLF_PROCESS_COURSES_D">
        <source>Updating the golf courses on your watch.</source>
        <translation>Updating the golf courses on your watch.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_GOLF_PROCESS_COURSES_T">
        <source>Processing golf courses</source>
        <translation>Processing golf courses</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_GOTIT_BUTTON">
        <source>Got it</source>
        <translation>Got it</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_KIVALOLINK_TEXT">
        <source>&lt;a href='%1'&gt;Go to Marlek Sports&lt;/a&gt;</source>
        <translation>&lt;a href='%1'&gt;Go to Marlek Sports&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_LATER_BUTTON">
        <source>Later</source>
        <translation>Later</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_LOST_STORAGE_D">
        <source>The music storage of your watch was disconnected. To copy music to it again, unplug your watch and plug it in again.</source>
        <translation>The music storage of your watch was disconnected. To copy music to it again, unplug your watch and plug it in again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_LOST_STORAGE_T">
        <source>Music storage lost</source>
        <translation>Music storage lost</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_MUSIC_FIRST_TIME_USE_D">
        <source>Look for playlists on this computer to copy to your watch?</source>
        <translation>Look for playlists on this computer to copy to your watch?</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_MUSIC_FIRST_TIME_USE_T">
        <source>Music on your watch</source>
        <translation>Music on your watch</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_MUSIC_SCANNING_PLAYLST_D">
        <source>Scanning your playlists folder.</source>
        <translation>Scanning your playlists folder.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_MUSIC_SCANNING_PLAYLST_T">
        <source>Looking for playlists</source>
        <translation>Looking for playlists</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_NOTCONNECTED_D">
        <source>Plug your watch or fitness tracker into a USB port of this computer.</source>
        <translation>Plug your watch or fitness tracker into a USB port of this computer.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_NOTCONNECTED_T">
        <source>Connect your device</source>
        <translation>Connect your device</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_NOTHANKS_BUTTON">
        <source>No thanks</source>
        <translation>No thanks</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_NOTNOW_BUTTON">
        <source>Not now</source>
        <translation>Not now</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_NO_STORAGE_D">
        <source>Your watch's music storage has not shown up on this computer yet. It can take a few seconds; if it does not show up, unplug your watch and plug it in again.</source>
        <translation>Your watch's music storage has not shown up on this computer yet. It can take a few seconds; if it does not show up, unplug your watch and plug it in again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_NO_STORAGE_T">
        <source>Music storage not found</source>
        <translation>Music storage not found</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_OK_BUTTON">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ORVANE_UPDATE_AVAILABLE_D">
        <source>A new version of this application is available. This version cannot be used without it: click Update now to download it, or Quit.</source>
        <translation>A new version of this application is available. This version cannot be used without it: click Update now to download it, or Quit.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ORVANE_UPDATE_AVAILABLE_T">
        <source>Update available</source>
        <translation>Update available</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ORVANE_UPDATE_DOWNLOADING_D">
        <source>The update is saved in your Downloads folder, then the application closes: run the saved file to install it.</source>
        <translation>The update is saved in your Downloads folder, then the application closes: run the saved file to install it.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ORVANE_UPDATE_DOWNLOADING_T">
        <source>Downloading update</source>
        <translation>Downloading update</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_ORVANE_UPDATE_OPTIONAL_D">
        <source>A new version of this application is available. Click Update now to download it, or Not now to go on with this version.</source>
        <translation>A new version of this application is available. Click Update now to download it, or Not now to go on with this version.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_PREPARING_D">
        <source>Getting your device ready. Please keep it connected.</source>
        <translation>Getting your device ready. Please keep it connected.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_PREPARING_T">
        <source>Preparing</source>
        <translation>Preparing</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_QUIT_BUTTON">
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_QUIT_CUSTOM_REGISTER_BUTTON">
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_READING_ACCOUNT_D">
        <source>Asking Marlek Sports for your account's settings. Please keep your device connected.</source>
        <translation>Asking Marlek Sports for your account's settings. Please keep your device connected.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_READING_ACCOUNT_T">
        <source>Reading account settings</source>
        <translation>Reading account settings</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REBOOT_BUTTON">
        <source>Restart watch</source>
        <translation>Restart watch</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REGISTERING_CUSTOM_CONFIG_D">
        <source>Checking the configuration address.</source>
        <translation>Checking the configuration address.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REGISTERING_CUSTOM_CONFIG_T">
        <source>Registering configuration</source>
        <translation>Registering configuration</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REGISTER_BUTTON">
        <source>Register</source>
        <translation>Register</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REGISTER_CUSTOM_CONFIG_D">
        <source>Enter the address of your configuration.</source>
        <translation>Enter the address of your configuration.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REGISTER_CUSTOM_CONFIG_T">
        <source>Custom configuration</source>
        <translation>Custom configuration</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REGISTRATION_DECLINED_D">
        <source>Your activities stay on this computer. &lt;a href='%1'&gt;Why register?&lt;/a&gt;</source>
        <translation>Your activities stay on this computer. &lt;a href='%1'&gt;Why register?&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REGISTRATION_DECLINED_T">
        <source>Not registered</source>
        <translation>Not registered</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REGISTRATION_INPROGRESS_D">
        <source>Finish signing in using your browser.</source>
        <translation>Finish signing in using your browser.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REGISTRATION_INPROGRESS_T">
        <source>Registering</source>
        <translation>Registering</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REGISTRATION_REQUIRED_D">
        <source>Sign in to Marlek Sports to register your device and keep your activities.</source>
        <translation>Sign in to Marlek Sports to register your device and keep your activities.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REGISTRATION_REQUIRED_T">
        <source>Get started</source>
        <translation>Get started</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_REJECT_LEGAL_BUTTON">
        <source>Decline</source>
        <translation>Decline</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESET_BUTTON">
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_GOLF_MAPS_UPDATED_TEXT">
        <source>Your golf course maps were updated.</source>
        <translation>Your golf course maps were updated.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_GOLF_MAPS_UP_TO_DATE_TEXT">
        <source>Your golf course maps were already up to date, so none were loaded.</source>
        <translation>Your golf course maps were already up to date, so none were loaded.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_GPS_NOT_UPDATED_TEXT">
        <source>The GPS data on your device could not be updated; it is loaded when you plug your device in again.</source>
        <translation>The GPS data on your device could not be updated; it is loaded when you plug your device in again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_GPS_NOT_UPDATED_UNTIL_TEXT">
        <source>The GPS data on your device could not be updated because Marlek Sports is busy until %1; it is loaded when you plug your device in again after that.</source>
        <translation>The GPS data on your device could not be updated because Marlek Sports is busy until %1; it is loaded when you plug your device in again after that.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_KEPT_WITHOUT_EXPORT_ONE_TEXT">
        <source>An activity was sent to Marlek Sports and kept on this computer, but %1.</source>
        <translation>An activity was sent to Marlek Sports and kept on this computer, but %1.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_KEPT_WITHOUT_EXPORT_TEXT">
        <source>Some activities were sent to Marlek Sports and kept on this computer, but %1.</source>
        <translation>Some activities were sent to Marlek Sports and kept on this computer, but %1.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_NOT_KEPT_ONE_TEXT">
        <source>An activity could not be kept on this computer and stays on your device: %1.</source>
        <translation>An activity could not be kept on this computer and stays on your device: %1.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_NOT_KEPT_TEXT">
        <source>Some activities could not be kept on this computer and stay on your device: %1.</source>
        <translation>Some activities could not be kept on this computer and stay on your device: %1.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_NOT_SYNCED_NOR_UPDATED_TEXT">
        <source>Your device was not synced or updated because Marlek Sports is not available right now; its activities stay on it, and both come when you plug your device in again.</source>
        <translation>Your device was not synced or updated because Marlek Sports is not available right now; its activities stay on it, and both come when you plug your device in again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_NOT_SYNCED_NOR_UPDATED_UNTIL_TEXT">
        <source>Your device was not synced or updated because Marlek Sports is busy until %1; its activities stay on it, and both come when you plug your device in again after that.</source>
        <translation>Your device was not synced or updated because Marlek Sports is busy until %1; its activities stay on it, and both come when you plug your device in again after that.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_NOT_SYNCED_TEXT">
        <source>Your device was not synced because Marlek Sports is not available right now; its activities stay on it and are sent when you plug your device in again.</source>
        <translation>Your device was not synced because Marlek Sports is not available right now; its activities stay on it and are sent when you plug your device in again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_NOT_SYNCED_UNTIL_TEXT">
        <source>Your device was not synced because Marlek Sports is busy until %1; its activities stay on it and are sent when you plug your device in again after that.</source>
        <translation>Your device was not synced because Marlek Sports is busy until %1; its activities stay on it and are sent when you plug your device in again after that.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_RESET_SOFTWARE_NOT_LOADED_TEXT">
        <source>Your device was reset, but its software could not be loaded again; it is checked when you plug your device in again.</source>
        <translation>Your device was reset, but its software could not be loaded again; it is checked when you plug your device in again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_RESET_SOFTWARE_NOT_LOADED_UNTIL_TEXT">
        <source>Your device was reset, but its software could not be loaded again because Marlek Sports is busy until %1; it is checked when you plug your device in again after that.</source>
        <translation>Your device was reset, but its software could not be loaded again because Marlek Sports is busy until %1; it is checked when you plug your device in again after that.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_ONE_TEXT">
        <source>An activity was sent to Marlek Sports but could not be kept on this computer: %1.</source>
        <translation>An activity was sent to Marlek Sports but could not be kept on this computer: %1.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_PLAIN_ONE_TEXT">
        <source>An activity was sent to Marlek Sports but is not kept on this computer yet; Try again in Settings tries to keep it.</source>
        <translation>An activity was sent to Marlek Sports but is not kept on this computer yet; Try again in Settings tries to keep it.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_PLAIN_TEXT">
        <source>Some activities were sent to Marlek Sports but are not kept on this computer yet; Try again in Settings tries to keep them.</source>
        <translation>Some activities were sent to Marlek Sports but are not kept on this computer yet; Try again in Settings tries to keep them.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_TEXT">
        <source>Some activities were sent to Marlek Sports but could not be kept on this computer: %1.</source>
        <translation>Some activities were sent to Marlek Sports but could not be kept on this computer: %1.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_SOFTWARE_NOT_CHECKED_TEXT">
        <source>New software for your device could not be checked for; it is checked when you plug your device in again.</source>
        <translation>New software for your device could not be checked for; it is checked when you plug your device in again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_SOFTWARE_NOT_CHECKED_UNTIL_TEXT">
        <source>New software for your device could not be checked for because Marlek Sports is busy until %1; it is checked when you plug your device in again after that.</source>
        <translation>New software for your device could not be checked for because Marlek Sports is busy until %1; it is checked when you plug your device in again after that.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_SOFTWARE_NOT_UPDATED_TEXT">
        <source>Your device's software was not updated because Marlek Sports is not available right now; the update is offered when you plug your device in again.</source>
        <translation>Your device's software was not updated because Marlek Sports is not available right now; the update is offered when you plug your device in again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_SOFTWARE_NOT_UPDATED_UNTIL_TEXT">
        <source>Your device's software was not updated because Marlek Sports is busy until %1; the update is offered when you plug your device in again after that.</source>
        <translation>Your device's software was not updated because Marlek Sports is busy until %1; the update is offered when you plug your device in again after that.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_SOFTWARE_OFFERED_AFTER_BUSY_TEXT">
        <source>Your device's software was not updated because Marlek Sports was busy; Update in Settings updates it now.</source>
        <translation>Your device's software was not updated because Marlek Sports was busy; Update in Settings updates it now.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_SOFTWARE_OFFERED_AFTER_BUSY_UNTIL_TEXT">
        <source>Your device's software was not updated because Marlek Sports was busy until %1; Update in Settings updates it now.</source>
        <translation>Your device's software was not updated because Marlek Sports was busy until %1; Update in Settings updates it now.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_SOFTWARE_UPDATE_FAILED_BECAUSE_TEXT">
        <source>Your device's software was not updated because %1 The update is offered when you plug your device in again.</source>
        <translation>Your device's software was not updated because %1 The update is offered when you plug your device in again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_SOFTWARE_UPDATE_FAILED_TEXT">
        <source>Your device's software was not updated; the update is offered when you plug your device in again.</source>
        <translation>Your device's software was not updated; the update is offered when you plug your device in again.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_WAITING_ONE_TEXT">
        <source>An activity has not been sent to Marlek Sports yet; it is kept on this computer, and Try again in Settings sends it.</source>
        <translation>An activity has not been sent to Marlek Sports yet; it is kept on this computer, and Try again in Settings sends it.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RESTING_WAITING_TEXT">
        <source>Some activities have not been sent to Marlek Sports yet; they are kept on this computer, and Try again in Settings sends them.</source>
        <translation>Some activities have not been sent to Marlek Sports yet; they are kept on this computer, and Try again in Settings sends them.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_RETRIED_AT_TEXT">
        <source>Tried again at %1.</source>
        <translation>Tried again at %1.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_SEND_BUTTON">
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_SIGNIN_BUTTON">
        <source>Sign in</source>
        <translation>Sign in</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_SKIP_BUTTON">
        <source>Skip</source>
        <translation>Skip</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_STARTAGAIN_BUTTON">
        <source>Start again</source>
        <translation>Start again</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_SYNCING_D">
        <source>Sending your activities to Marlek Sports.</source>
        <translation>Sending your activities to Marlek Sports.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_SYNCING_T">
        <source>Syncing</source>
        <translation>Syncing</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_TIDYINGUP_D">
        <source>Almost done.</source>
        <translation>Almost done.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_TIDYINGUP_T">
        <source>Tidying up</source>
        <translation>Tidying up</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_TRANSFERRING_D">
        <source>Copying your activities from the device.</source>
        <translation>Copying your activities from the device.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_TRANSFERRING_T">
        <source>Transferring</source>
        <translation>Transferring</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_TRYAGAIN_BUTTON">
        <source>Try again</source>
        <translation>Try again</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_TURNED_OFF_D">
        <source>Your watch is off. Unplug it and press a button to turn it on.</source>
        <translation>Your watch is off. Unplug it and press a button to turn it on.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_TURNED_OFF_T">
        <source>Turned off</source>
        <translation>Turned off</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_TURNING_OFF_D">
        <source>Turning your watch off.</source>
        <translation>Turning your watch off.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_TURNING_OFF_T">
        <source>Turning off</source>
        <translation>Turning off</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_UPDATING_QUICKFIX_D">
        <source>Loading satellite data so your device finds its position quickly.</source>
        <translation>Loading satellite data so your device finds its position quickly.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_UPDATING_QUICKFIX_T">
        <source>Updating GPS data</source>
        <translation>Updating GPS data</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_WAIT_ON_REBOOT_D">
        <source>Waiting for your device to restart.</source>
        <translation>Waiting for your device to restart.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_WAIT_ON_REBOOT_T">
        <source>Restarting</source>
        <translation>Restarting</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_WATCH_UPDATE_AVAILABLE_D">
        <source>New software is available for your device. &lt;a href='%1'&gt;Release notes&lt;/a&gt;</source>
        <translation>New software is available for your device. &lt;a href='%1'&gt;Release notes&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_WATCH_UPDATE_AVAILABLE_T">
        <source>Software update available</source>
        <translation>Software update available</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_WATCH_UPDATE_ONGOING_D">
        <source>Your device restarts to finish the update. Keep it connected.</source>
        <translation>Your device restarts to finish the update. Keep it connected.</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_WATCH_UPDATE_ONGOING_T">
        <source>Installing update</source>
        <translation>Installing update</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_WATCH_UPDATE_REQUIRED_D">
        <source>Your device needs new software to go on. &lt;a href='%1'&gt;Release notes&lt;/a&gt;</source>
        <translation>Your device needs new software to go on. &lt;a href='%1'&gt;Release notes&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_WATCH_UPDATE_REQUIRED_T">
        <source>Software update required</source>
        <translation>Software update required</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_WATCH_UPDATING_D">
        <source>Keep your device connected while the update is installed. &lt;a href='%1'&gt;Release notes&lt;/a&gt;</source>
        <translation>Keep your device connected while the update is installed. &lt;a href='%1'&gt;Release notes&lt;/a&gt;</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_WATCH_UPDATING_T">
        <source>Updating software</source>
        <translation>Updating software</translation>
    </message>
    <message id="ORVANE_WATCHWINDOW_WELCOME">
        <source>Welcome to the new Marlek Strandel.</source>
        <translation>Welcome to the new Marlek Strandel.</translation>
    </message>
    <message id="ORVANE_WATCH_WINDOW_SUPPORT_BUSY">
        <source>Marlek Sports is busy and has not given these links yet; they open once it has.</source>
        <translation>Marlek Sports is busy and has not given these links yet; they open once it has.</translation>
    </message>
    <message id="ORVANE_WATCH_WINDOW_SUPPORT_NOT_OFFERED">
        <source>Marlek Sports offers no page for the links shown pale.</source>
        <translation>Marlek Sports offers no page for the links shown pale.</translation>
    </message>
    <message id="ORVANE_WATCH_WINDOW_SUPPORT_NOT_YET">
        <source>These links open once Marlek Sports has been reached.</source>
        <translation>These links open once Marlek Sports has been reached.</translation>
    </message>
    <message id="ORVANE_WATCH_WINDOW_SUPPORT_TITLE">
        <source>Support</source>
        <translation>Support</translation>
    </message>
</context>
</TS>
