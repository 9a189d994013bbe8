#pragma once

#include "WatchStatus.h"

#include <QByteArray>

// One row of the error-page table: translation ids of the page and its buttons, the command
// each button sends, and whether the page keeps the settings and music buttons. A button id
// that is null means the page has no such button.
struct ErrorData
{
    QByteArray titleId;
    QByteArray descriptionId;
    QByteArray actionButtonId;
    QByteArray cancelButtonId;
    // Where no device is connected and the application's handler takes the action command as
    // "ask again", the action button says so; null: the same label as on a device's page.
    QByteArray applicationActionButtonId;
    bool showMenuButtons = true;
    WatchStatus::Command actionCommand = WatchStatus::NO_COMMAND;
    WatchStatus::Command cancelCommand = WatchStatus::NO_COMMAND;
};
