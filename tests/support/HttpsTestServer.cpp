/*
 * Serves canned responses over TLS on the loopback address and records each requested path. All
 * instances in a process share one generated certificate, which trustTestAuthority adds to the
 * default client settings and start() presents as the server's own. Each accepted socket goes to
 * serve(), which collects bytes up to the end of the headers, looks the path up in the routes and
 * answers once. Everything runs on the owner's event loop, so a test has to keep that loop running
 * to get a reply.
 */
#include "HttpsTestServer.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>

namespace {

struct TestIdentity {
    QSslCertificate certificate;
    QSslKey key;
    QString error;
};

// One self-signed certificate for 127.0.0.1 per test process, made with the
// openssl command so that no key material is kept in the repository.
const TestIdentity &testIdentity() {
    // Built on first use and kept until the process ends. A failure is kept as well, so later
    // callers get the same error and openssl is not run again.
    static const TestIdentity identity = [] {
        TestIdentity id;
        // The folder and both files vanish when this lambda returns, so they must be read into
        // memory before that.
        QTemporaryDir dir;
        if (!dir.isValid()) {
            id.error = QStringLiteral("no temporary folder");
            return id;
        }
        QProcess openssl;
        openssl.setStandardInputFile(QProcess::nullDevice());
        // -nodes leaves the key without a passphrase, so it can be loaded unattended. The
        // subjectAltName entry is what lets a client accept the certificate for the address
        // 127.0.0.1.
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1", "-keyout", dir.filePath("key.pem"), "-out",
                       dir.filePath("cert.pem")});
        // Also false when openssl cannot be started; the error output appended below is then
        // empty.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            id.error = QStringLiteral("openssl req failed: ") +
                       QString::fromLocal8Bit(openssl.readAllStandardError());
            return id;
        }
        QFile certFile(dir.filePath("cert.pem"));
        QFile keyFile(dir.filePath("key.pem"));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            id.error = QStringLiteral("cannot read the generated certificate");
            return id;
        }
        id.certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        id.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        if (id.certificate.isNull() || id.key.isNull())
            id.error = QStringLiteral("the generated certificate does not load");
        return id;
    }();
    return identity;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

HttpsTestServer::HttpsTestServer(QObject *parent) : QObject(parent) {}

HttpsTestServer::~HttpsTestServer() = default;

// Being self-signed, the certificate serves as its own authority. It goes into the process-wide
// default, which affects only configurations taken from it afterwards, so call this before any
// client connects. Repeated calls add it once.
bool HttpsTestServer::trustTestAuthority(QString *error) {
    const TestIdentity &id = testIdentity();
    if (!id.error.isEmpty()) {
        if (error)
            *error = id.error;
        return false;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!config.caCertificates().contains(id.certificate)) {
        config.addCaCertificate(id.certificate);
        QSslConfiguration::setDefaultConfiguration(config);
    }
    return true;
}

bool HttpsTestServer::start() {
    const TestIdentity &id = testIdentity();
    if (!id.error.isEmpty()) {
        m_error = id.error;
        return false;
    }
    m_server = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(id.certificate);
    config.setPrivateKey(id.key);
    // Clients are not asked for a certificate of their own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(config);
    // One signal may stand for several waiting connections, hence the loop. QSslServer queues
    // QSslSocket objects, which makes the cast valid.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *s = m_server->nextPendingConnection())
            serve(static_cast<QSslSocket *>(s));
    });
    // Port 0 lets the system pick a free one, which url() reads back; before start() succeeds,
    // url() has no usable port.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

// A second call for the same path replaces the earlier response.
void HttpsTestServer::route(const QString &path, const Response &response) {
    m_routes.insert(path, response);
}

QUrl HttpsTestServer::url(const QString &path) const {
    QUrl u;
    u.setScheme(QStringLiteral("https"));
    u.setHost(QStringLiteral("127.0.0.1"));
    u.setPort(m_server ? m_server->serverPort() : 0);
    u.setPath(path);
    return u;
}

void HttpsTestServer::serve(QSslSocket *socket) {
    // Takes the socket over from the listening server; it deletes itself once disconnected.
    socket->setParent(this);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        // A request may arrive in several reads, so the bytes are kept per socket until the blank
        // line that ends the headers. A request body is not looked at.
        QByteArray &buffer = m_pending[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Copied out before the entry is removed, because the removal invalidates the buffer
        // reference.
        const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
        m_pending.remove(socket);
        const QList<QByteArray> parts = requestLine.split(' ');
        // "GET /a HTTP/1.1" gives "/a". A query string stays part of the path, so a route must
        // include it to match.
        const QString path = parts.size() >= 2 ? QString::fromUtf8(parts[1]) : QString();
        // Recorded before the lookup, so paths without a route show up as well.
        m_requests << path;

        Response response{.status = 404, .body = "not found", .contentType = "text/plain"};
        if (auto it = m_routes.constFind(path); it != m_routes.constEnd())
            response = *it;

        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                          reasonPhrase(response.status) + "\r\n";
        head += "Content-Type: " + response.contentType + "\r\n";
        if (!response.location.isEmpty())
            head += "Location: " + response.location + "\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        // Content-Length announces the full body but only half is sent and the connection stays
        // open: with 10 bytes the client gets 5 and keeps waiting.
        if (response.stall) {
            socket->write(head + response.body.left(response.body.size() / 2));
            return;
        }
        socket->write(head + response.body);
        // Closes only after the queued bytes have been written, so the response is not cut short.
        socket->disconnectFromHost();
    });
}
