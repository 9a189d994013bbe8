#pragma once

// The proxy of a company network in front of the stand-in: plain HTTP on 127.0.0.1 that asks
// for a user name and password (Basic). A CONNECT that carries them is tunnelled to one of the
// stand-in's own ports; without them, or with others, it is answered 407 and closed, as such
// proxies do. Any other request is answered 405: every service address is HTTPS.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <atomic>

class QTcpSocket;

class StandInProxy : public QObject
{
    Q_OBJECT

public:
    StandInProxy(const QByteArray &user, const QByteArray &password, QObject *parent = nullptr);

    // The ports a tunnel may reach.
    void setTargets(const QList<quint16> &ports) { m_targets = ports; }
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // Read from any thread (the control port's).
    int refused() const { return m_refused; }
    int tunnelled() const { return m_tunnelled; }

private:
    void onConnection();
    // The request's head is in: answer it, or open its tunnel.
    void answer(QTcpSocket *client, const QByteArray &head, const QByteArray &rest);
    static void refuse(QTcpSocket *client, const QByteArray &statusLine, const QByteArray &extraHeaders = {});

    QTcpServer m_server;
    QByteArray m_credentials;
    QList<quint16> m_targets;
    std::atomic<int> m_refused { 0 };
    std::atomic<int> m_tunnelled { 0 };
};
