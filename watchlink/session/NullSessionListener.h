/*
 * Implements the listener interface with empty bodies, so a session can go on reporting when
 * nobody is left to hear it. The class holds no data, so one object can serve several sessions and
 * threads at once. Users get a plain pointer from instance() and must not delete it, as it points
 * to a static object.
 */
#pragma once

#include "ISessionListener.h"
#include "tether_export.h"

// Swallows every report: handed to the sessions that outlive the session manager.
class TETHER_EXPORT NullSessionListener : public ISessionListener
{
public:
    // The one process-wide instance, made on first use.
    static NullSessionListener *instance();

    void SessionConnected(ISession *) override { }
    void SessionDisconnected(ISession *) override { }
    void SessionDeviceInfo(ISession *, const FitnessDeviceInfo &) override { }
    void SessionFilesListed(ISession *, const std::vector<WatchFile> &) override { }
    void SessionFileRead(ISession *, const std::string &, const WatchFile &) override { }
    void SessionFileWritten(ISession *, const std::string &) override { }
    void SessionRestResponse(ISession *, const std::string &, const QByteArray &) override { }
    void SessionReadProgress(ISession *, const std::string &, unsigned long, unsigned long) override { }
    void SessionWriteProgress(ISession *, const std::string &, unsigned long, unsigned long) override { }
    void SessionFileDeleted(ISession *, const std::string &) override { }
    void SessionEphemerisUpdate(ISession *, EphemerisState) override { }
    void SessionGotSettings(ISession *, const SessionSettings &) override { }
    void SessionFormatted(ISession *) override { }
    void SessionHardwareReset(ISession *, const std::string &) override { }
    void SessionErrorOccurred(ISession *, int, const std::wstring &, const std::string &) override { }
    // Nothing to release here: FitnessSession deletes itself after this report.
    void SessionDeleted(ISession *) override { }
};
