#include "shell/FeedbackSender.h"

#include "core/JsonSupport.h"
#include "core/Preferences.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

const QString kEmailKey = QStringLiteral("feedback.email");

// Errors QNetworkReply raises for an HTTP status it does not like. The reply was
// answered in full, and its body alone decides.
bool isStatusError(QNetworkReply::NetworkError error) {
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError);
}

} // namespace

std::optional<QByteArray> FeedbackSender::encode(const FeedbackMessage &message) {
    Json::Value body = Json::Value::object();
    body["email"] = Json::text(message.email);
    body["content"] = Json::text(message.content);
    body["createTime"] = Json::text(message.createTime);
    return Json::dump(body);
}

bool FeedbackSender::isAccepted(const QByteArray &replyBody) {
    const auto reply = Json::parse(replyBody);
    if (!reply || !reply->is_object())
        return false;
    const auto code = reply->find("code");
    // 0.0 and 0e0 are the number 0 as well; false, "0" and null are not numbers.
    return code != reply->end() && code->is_number() && code->get<double>() == 0.0;
}

FeedbackSender::FeedbackSender(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

FeedbackSender *FeedbackSender::post(const Settings &settings, const FeedbackMessage &message,
                                     const QString &currentEmail) {
    const QUrl url(settings.endpoint, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return nullptr;
    const auto body = encode(message);
    if (!body)
        return nullptr;

    auto *sender = new FeedbackSender(QCoreApplication::instance());
    sender->m_currentEmail = currentEmail;

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(settings.timeoutMs);
    QNetworkReply *reply = sender->m_network->post(request, *body);
    connect(reply, &QNetworkReply::finished, sender, [sender, reply] { sender->onReply(reply); });
    return sender;
}

void FeedbackSender::onReply(QNetworkReply *reply) {
    reply->deleteLater();
    const QNetworkReply::NetworkError error = reply->error();
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
                          (error == QNetworkReply::NoError || isStatusError(error));
    // The HTTP status plays no part; a transport failure or timeout has no body to judge.
    // The error text is never used: it names the endpoint.
    const bool accepted = answered && isAccepted(reply->readAll());
    if (accepted) {
        const QString email = m_currentEmail.trimmed();
        if (!email.isEmpty())
            Preferences::shared().set(kEmailKey, email);
    }
    emit finished(accepted);
    deleteLater();
}
