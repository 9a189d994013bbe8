/*
 * Runs a blocking open-file dialog, emits the path and then schedules its own deletion, so one
 * heap object serves one get().
 */
#include "GetFileDialog.h"

#include <QFileDialog>

GetFileDialog::GetFileDialog(const QString &caption, const QString &directory, const QString &filter, QObject *parent)
    : QObject(parent)
    , m_caption(caption)
    , m_directory(directory)
    , m_filter(filter)
{ }

void GetFileDialog::get()
{
    const QString path = QFileDialog::getOpenFileName(nullptr, m_caption, m_directory, m_filter);
    emit gotPath(path);
    deleteLater();
}
