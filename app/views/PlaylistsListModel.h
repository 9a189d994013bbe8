#pragma once

#include "hearth_export.h"

#include <QAbstractListModel>
#include <QList>

class PlaylistViewModel;

// The music page's grid: the playlists that pass the search filter, in name order. It only
// points at them; the music view model's playlist list holds them.
class HEARTH_EXPORT PlaylistsListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit PlaylistsListModel(QObject *parent = nullptr);
    ~PlaylistsListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // The row's playlist whatever the role and column; invalid outside the shown rows.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The shown playlist at a row, or null outside the shown rows.
    PlaylistViewModel *get(int row) const;

    // A list one longer than the shown one after an insertion is announced as that one row,
    // so the other tiles stay; any other change resets the model.
    void setPlaylists(const QList<PlaylistViewModel *> &playlists, bool insert);

private:
    QList<PlaylistViewModel *> m_playlists;
};
