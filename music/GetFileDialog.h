#pragma once

#include "music_export.h"

#include <QObject>
#include <QString>

// Shows the open-file dialog on the application's thread and reports the choice.
class MUSIC_EXPORT GetFileDialog : public QObject
{
    Q_OBJECT

public:
    GetFileDialog(const QString &caption, const QString &directory, const QString &filter, QObject *parent = nullptr);

public slots:
    // Waits for the user; emits the chosen path, empty when cancelled, then goes by deferred
    // delete.
    void get();

signals:
    void gotPath(QString path);

private:
    QString m_caption;
    QString m_directory;
    QString m_filter;
};
