/*
 * Describes the calls by which a session tells its results. The reporting session comes first in
 * each, so one listener can serve several sessions. FitnessSession passes references to its own
 * local variables in many of them, so a listener that needs the data later has to copy it.
 */
#pragma once

#include "tether_export.h"

#include <QByteArray>
#include <string>
#include <vector>

class FitnessDeviceInfo;
class ISession;
class SessionSettings;
class WatchFile;

// How a session reports; every operation of a session ends in exactly one report.
class TETHER_EXPORT ISessionListener
{
public:
    // FitnessSession sends STARTED for an update asked for with wait set, PENDING when a check
    // finds it unfinished, and DONE otherwise.
    enum EphemerisState {
        EPHEMERIS_UPDATE_STARTED = 0,
        EPHEMERIS_UPDATE_PENDING = 1,
        EPHEMERIS_UPDATE_DONE = 2,
    };

    virtual ~ISessionListener();

    virtual void SessionConnected(ISession *session) = 0;
    virtual void SessionDisconnected(ISession *session) = 0;
    virtual void SessionDeviceInfo(ISession *session, const FitnessDeviceInfo &info) = 0;
    virtual void SessionFilesListed(ISession *session, const std::vector<WatchFile> &files) = 0;
    virtual void SessionFileRead(ISession *session, const std::string &fileId, const WatchFile &file) = 0;
    virtual void SessionFileWritten(ISession *session, const std::string &fileId) = 0;
    virtual void SessionRestResponse(ISession *session, const std::string &url, const QByteArray &body) = 0;
    // Comes from within a running transfer, before its outcome is reported. For a REST request
    // fileId holds the URL.
    virtual void SessionReadProgress(ISession *session, const std::string &fileId, unsigned long done,
        unsigned long total) = 0;
    virtual void SessionWriteProgress(ISession *session, const std::string &fileId, unsigned long done,
        unsigned long total) = 0;
    virtual void SessionFileDeleted(ISession *session, const std::string &fileId) = 0;
    virtual void SessionEphemerisUpdate(ISession *session, EphemerisState state) = 0;
    virtual void SessionGotSettings(ISession *session, const SessionSettings &settings) = 0;
    virtual void SessionFormatted(ISession *session) = 0;
    virtual void SessionHardwareReset(ISession *session, const std::string &text) = 0;
    // file is empty when the failed operation concerns no file or URL.
    virtual void SessionErrorOccurred(ISession *session, int code, const std::wstring &info,
        const std::string &file) = 0;
    // The session frees itself right after; the pointer is not to be used afterwards.
    virtual void SessionDeleted(ISession *session) = 0;
};
