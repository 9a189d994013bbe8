#pragma once

#include "INetworkRequest.h"
#include "wharf_export.h"

#include <QPointer>

class QObject;

// Holds a client's one current request, tells it apart as the sender of a signal, and
// disposes of it by deferred delete.
class WHARF_EXPORT INetworkRequestContainer
{
public:
    INetworkRequestContainer() = default;
    ~INetworkRequestContainer();
    INetworkRequestContainer(const INetworkRequestContainer &) = delete;
    INetworkRequestContainer &operator=(const INetworkRequestContainer &) = delete;

    // A request already held is replaced as it stands (neither aborted nor deleted).
    void init(INetworkRequest *request);
    INetworkRequest *get() const { return m_request.data(); }
    bool isRequest(QObject *sender) const;
    // Deletes the held request later and empties the container.
    void finished();
    // Ends the held request without any further signal (disconnected, aborted, deleted later)
    // and empties the container; the destructor does the same.
    void abort();

private:
    QPointer<INetworkRequest> m_request;
};
