#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QStringList>

// Records, in order, the names of the signals that an object declares itself (not those of
// its bases) as they are emitted: "Read", "Written" ... With `declaredBy`, those that this
// class of the object declares instead.
class SignalRecorder : public QObject
{
    Q_OBJECT

public:
    explicit SignalRecorder(QObject *watched, const QMetaObject *declaredBy = nullptr)
    {
        const QMetaObject *meta = declaredBy ? declaredBy : watched->metaObject();
        const int slot = staticMetaObject.indexOfSlot("record()");
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                QMetaObject::connect(watched, i, this, slot);
        }
    }

    std::string text() const { return names.join(',').toStdString(); }

    // A signal that tells of progress, not an exit, is left out.
    void ignore(const QString &name) { ignored.append(name); }

    QStringList names;
    QStringList ignored;

private slots:
    // Arguments are not looked at, so one slot serves every signal.
    void record()
    {
        const QMetaMethod signal = sender()->metaObject()->method(senderSignalIndex());
        const QString name = QString::fromLatin1(signal.name());
        if (!ignored.contains(name))
            names.append(name);
    }
};
