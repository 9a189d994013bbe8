#include "FirmwareUpdateState.h"

FirmwareUpdateState::FirmwareUpdateState(const QSharedPointer<QString> &configUrl,
    const QSharedPointer<WatchData> &watchData, const QSharedPointer<FirmwareUpdateInfo> &firmwareInfo,
    const QSharedPointer<IFilteredSessionManager> &session, bool onReset, bool golfFix,
    FirmwareUpdater *updater, QState *parent)
    : HandlerState(0, parent)
    , m_configUrl(configUrl)
    , m_watchData(watchData)
    , m_firmwareInfo(firmwareInfo)
    , m_session(session)
    , m_onReset(onReset)
    , m_golfFix(golfFix)
{ }

FirmwareUpdateState::~FirmwareUpdateState() = default;
