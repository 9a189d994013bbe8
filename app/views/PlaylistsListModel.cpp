/*
 * Serves a list of borrowed playlist pointers as rows and tells the views whether a new list is
 * one inserted row or a reset.
 */
#include "PlaylistsListModel.h"

#include "PlaylistViewModel.h"

PlaylistsListModel::PlaylistsListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

PlaylistsListModel::~PlaylistsListModel() = default;

int PlaylistsListModel::rowCount(const QModelIndex &) const
{
    return m_playlists.size();
}

QVariant PlaylistsListModel::data(const QModelIndex &index, int) const
{
    PlaylistViewModel *playlist = get(index.row());
    return playlist ? QVariant::fromValue(playlist) : QVariant();
}

PlaylistViewModel *PlaylistsListModel::get(int row) const
{
    return row >= 0 && row < m_playlists.size() ? m_playlists.at(row) : nullptr;
}

void PlaylistsListModel::setPlaylists(const QList<PlaylistViewModel *> &playlists, bool insert)
{
    const int oldCount = m_playlists.size();
    if (!insert || playlists.size() != oldCount + 1) {
        beginResetModel();
        m_playlists = playlists;
        endResetModel();
        return;
    }
    // The first difference is the new row: [A, C] to [A, B, C] stops at 1, and with no difference
    // it is oldCount, the end. The caller must have kept the other rows in order.
    int row = 0;
    while (row < oldCount && m_playlists.at(row) == playlists.at(row))
        ++row;
    beginInsertRows(QModelIndex(), row, row);
    m_playlists = playlists;
    endInsertRows();
}
