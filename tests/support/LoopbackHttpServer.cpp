/*
 * Collects request bytes per socket until the headers and the declared body are complete, records
 * the request, then replies, aborts or parks the socket according to the mode. Everything runs
 * from Qt signals, so no request is read until the event loop turns. Mode, status and body are one
 * shared setting read when the answer is written: a held request gets the values of the latest
 * respond() call.
 */
#include "LoopbackHttpServer.h"

#include <QHostAddress>

#include <utility>

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    m_server.close();
}

bool LoopbackHttpServer::start() {
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackHttpServer::port() const {
    return m_server.serverPort();
}

QUrl LoopbackHttpServer::url(const QString &path) const {
    // The path goes in last, so a percent escape such as %20 in it is not taken for a placeholder.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackHttpServer::respond(int status, const QByteArray &body,
                                 const QByteArray &contentType) {
    m_mode = Mode::respond;
    m_status = status;
    m_body = body;
    m_contentType = contentType;
}

void LoopbackHttpServer::release() {
    const auto held = std::exchange(m_held, {});
    const Mode saved = m_mode;
    // answer() aborts in every mode but respond, so hold becomes respond for this loop and is put
    // back for later requests.
    if (m_mode == Mode::hold)
        m_mode = Mode::respond;
    // The pointer is null once the client has hung up and its socket has been deleted.
    for (const auto &socket : held)
        if (socket)
            answer(socket);
    m_mode = saved;
}

void LoopbackHttpServer::onConnection() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onReadable(QTcpSocket *socket) {
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // "POST /a?b=1 HTTP/1.1" gives the method POST and the target /a?b=1; trimmed() drops the
    // carriage return that split() left.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(),
                                   line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    const qsizetype bodyStart = headerEnd + 4;
    // With headerEnd at 40 the body starts at 44, so a Content-Length of 10 needs 54 bytes; a
    // missing length counts as 0.
    if (buffer.size() - bodyStart < length)
        return; // the rest of the body is still on its way
    request.body = buffer.mid(bodyStart, length);
    // Nothing may use buffer after this: abort() in answer() emits disconnected at once, and that
    // handler removes the entry buffer refers to.
    buffer.clear();
    m_requests.append(request);

    if (m_mode == Mode::hold)
        m_held.append(socket);
    else
        answer(socket);
    // Emitted last, so a handler already finds the request in requests() and, in hold mode, in
    // heldCount().
    emit requestReceived();
}

void LoopbackHttpServer::answer(QTcpSocket *socket) {
    if (m_mode == Mode::respond) {
        QByteArray reply =
            "HTTP/1.1 " + QByteArray::number(m_status) + ' ' + reasonPhrase(m_status) + "\r\n";
        if (!m_contentType.isEmpty())
            reply += "Content-Type: " + m_contentType + "\r\n";
        reply += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
        reply += "Connection: close\r\n\r\n";
        reply += m_body;
        socket->write(reply);
        socket->disconnectFromHost(); // after the written bytes have gone out
    } else {
        socket->abort();
    }
}
