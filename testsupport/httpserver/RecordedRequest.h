#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <chrono>

namespace TestSupport {

// One part of a multipart body (any multipart type), as the server split it.
struct RecordedPart
{
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray name;
    QByteArray fileName;
    QByteArray contentType;
    QByteArray content;
};

// What one request brought to a test server or the test proxy.
struct RecordedRequest
{
    using Clock = std::chrono::steady_clock;

    QByteArray method;
    // Decoded path without the query; for the proxy the absolute target's path.
    QString path;
    // The request target as sent: origin form ("/a?b") or, through a proxy, absolute form.
    QByteArray target;
    QUrlQuery query;
    // Header names as sent, sorted by name without regard to case (the server keeps no order).
    QList<QPair<QByteArray, QByteArray>> headers;
    // The raw body as received; for a multipart body also split into `parts`, in order.
    QByteArray body;
    QList<RecordedPart> parts;
    Clock::time_point received;
    // The client's port: requests with the same one came over the same connection.
    int clientPort = -1;
    // Over TLS: the handshake resumed an earlier session instead of a full one.
    bool tlsResumed = false;

    bool hasHeader(const QByteArray &name) const;
    // The first header of that name, in any letter case; empty when there is none.
    QByteArray header(const QByteArray &name) const;
    // Milliseconds from `earlier` to this request's arrival.
    qint64 msecsSince(const RecordedRequest &earlier) const;
};

} // namespace TestSupport
