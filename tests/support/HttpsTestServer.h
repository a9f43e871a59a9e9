#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QSslServer;

// A small HTTPS/1.1 server on loopback for tests. Its certificate is made for
// 127.0.0.1 when the first server starts, and trustTestAuthority() makes the
// test process accept it, so clients verify TLS as they would in production.
class HttpsTestServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        // Sends the headers and the first half of the body, then nothing more
        // while the connection stays open.
        bool stall = false;
        // Sent as the Location header when set (for redirects).
        QByteArray location;
    };

    explicit HttpsTestServer(QObject *parent = nullptr);
    ~HttpsTestServer() override;

    // Listens on 127.0.0.1 at a free port; false with errorString() on failure.
    bool start();
    QString errorString() const { return m_error; }

    void route(const QString &path, const Response &response);
    // https://127.0.0.1:<port><path>
    QUrl url(const QString &path) const;
    // The paths of the requests received so far, in arrival order.
    QStringList requests() const { return m_requests; }

    // Adds the test certificate to the process's default trusted authorities.
    static bool trustTestAuthority(QString *error = nullptr);

private:
    void serve(QSslSocket *socket);

    std::unique_ptr<QSslServer> m_server;
    QHash<QString, Response> m_routes;
    QStringList m_requests;
    QHash<QSslSocket *, QByteArray> m_pending;
    QString m_error;
};
