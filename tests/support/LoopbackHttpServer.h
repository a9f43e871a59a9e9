#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A small HTTP/1.1 server on 127.0.0.1 for tests of network clients. It records
// every request it reads and answers each one the way it is told: with a status and
// a body, by closing the connection without a word, or not at all until release().
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        respond, // send status, headers and body, then close
        close,   // close the connection as soon as the request is read
        hold,    // keep the connection open and answer only on release()
    };

    struct Request {
        QByteArray method;
        QByteArray target;                     // path and query as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Listens on a free loopback port; false when no port could be had.
    bool start();
    quint16 port() const;
    // http://127.0.0.1:<port><path>
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // The answer to give from now on.
    void respond(int status, const QByteArray &body,
                 const QByteArray &contentType = QByteArrayLiteral("application/json"));
    void setMode(Mode mode) { m_mode = mode; }

    // Answers the held requests as in respond mode (or closes them in close mode).
    void release();

    const QList<Request> &requests() const { return m_requests; }
    int heldCount() const { return int(m_held.size()); }

signals:
    void requestReceived();

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket);

    QTcpServer m_server;
    Mode m_mode = Mode::respond;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_contentType;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_held;
};
