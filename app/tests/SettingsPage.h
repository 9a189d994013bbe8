#pragma once

#include "IFilteredSessionManager.h"
#include "SettingsController.h"
#include "SettingsViewModel.h"

#include <QSharedPointer>

// One settings page: its view model and controller, attached as the handler connector does.
struct SettingsPage
{
    explicit SettingsPage(const QSharedPointer<IFilteredSessionManager> &session = {}, bool watch = false)
        : controller(session, watch)
    {
        controller.setSettingsViewModel(model);
    }

    QSharedPointer<SettingsViewModel> model { new SettingsViewModel };
    SettingsController controller;
};
