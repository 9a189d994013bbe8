#include "MusicScanningPlaylistState.h"

MusicScanningPlaylistState::MusicScanningPlaylistState(
    const QSharedPointer<QSharedPointer<MusicManager>> &musicHolder, QState *parent)
    : HandlerState(-1, parent)
    , m_musicHolder(musicHolder)
{ }

MusicScanningPlaylistState::~MusicScanningPlaylistState() = default;
