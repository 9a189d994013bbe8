#pragma once

#include "ConfigService.h"
#include "OrvaneUpdateChecker.h"
#include "OrvaneUpdateManager.h"

#include <QStringList>
#include <QWeakPointer>
#include <functional>

// The real manager with its checks and download start recorded instead of run; the tests emit
// its verdict and download signals themselves. Registration keeps the manager's own rules.
class FakeUpdateManager : public OrvaneUpdateManager
{
public:
    struct Check
    {
        QString id;
        QWeakPointer<ConfigService> service;
        bool hadService;
    };

    bool isCheckPending(const QString &id) const override
    {
        calls.append("isCheckPending " + id);
        return OrvaneUpdateManager::isCheckPending(id);
    }
    void registerId(const QString &id) override
    {
        calls.append("registerId " + id);
        OrvaneUpdateManager::registerId(id);
    }
    void unregisterId(const QString &id) override
    {
        calls.append("unregisterId " + id);
        OrvaneUpdateManager::unregisterId(id);
    }
    bool checkForUpdate(const QString &id, const QSharedPointer<ConfigService> &service) override
    {
        checks.append({ id, service, !service.isNull() });
        return true;
    }
    bool runningVersionBelowMinimum() override { return belowMinimum; }
    // By default the download starts, as the real manager reports it.
    bool startOrvaneDownload() override
    {
        ++downloadStarts;
        return startDownload();
    }

    // Runs the manager's own check of the registered `id` and answers it with `info`; by
    // default as a check without a configuration service answers: no valid description.
    bool answerCheck(const QString &id, const OrvaneUpdateInfo &info = OrvaneUpdateInfo())
    {
        if (!OrvaneUpdateManager::checkForUpdate(id, QSharedPointer<ConfigService>()))
            return false;
        emit m_lastChecker->orvaneUpdateCheck(info);
        return true;
    }

    // A finished check of its own whose description names `code` as the minimum system of
    // the newest version; it stays registered, so getMinSupportedOS() answers it.
    void describeMinimumOS(const QString &code)
    {
        const QString id = QStringLiteral("describing");
        OrvaneUpdateManager::registerId(id);
        OrvaneUpdateInfo info;
        info.valid = true;
        info.isLatest = true;
        info.currentVersion = info.version = QStringLiteral("3.3.9");
        info.latestMinOSVersion = code;
        answerCheck(id, info);
    }

    // How many connections a manager signal has, e.g. SIGNAL(orvaneUpdateDownloaded()).
    int receiversOf(const char *signal) const { return receivers(signal); }

    std::function<bool()> startDownload = [this] {
        emit orvaneUpdateDownloading();
        return true;
    };
    QList<Check> checks;
    int downloadStarts = 0;
    // What the minimum says of the running version.
    bool belowMinimum = false;
    mutable QStringList calls;

protected:
    // A checker that asks nobody.
    class QuietChecker : public OrvaneUpdateChecker
    {
    public:
        using OrvaneUpdateChecker::OrvaneUpdateChecker;
        void checkOrvaneUpdate(ConfigService *) override { }
    };

    OrvaneUpdateChecker *getOrvaneUpdateChecker() override { return m_lastChecker = new QuietChecker(this); }

private:
    OrvaneUpdateChecker *m_lastChecker = nullptr;
};
