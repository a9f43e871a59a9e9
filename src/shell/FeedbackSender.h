#pragma once

#include "BuildConfig.h"
#include "core/Timestamp.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// One feedback message as it is posted: both fields trimmed, the time of sending in
// local time as "yyyy-MM-dd HH:mm:ss".
struct FeedbackMessage {
    QString email;
    QString content;
    QString createTime;

    static FeedbackMessage make(const QString &email, const QString &content, Timestamp now);
    bool operator==(const FeedbackMessage &) const = default;
};

// Posts one feedback message and reports whether the endpoint accepted it. A sender
// belongs to the application, not to the form that started it: closing the form does
// not cancel the post, and an accepted reply still stores the e-mail address.
class FeedbackSender : public QObject {
    Q_OBJECT
public:
    struct Settings {
        // The endpoint carries a secret token: it is never shown, logged or put in an
        // error text.
        QString endpoint;
        int timeoutMs = 10000;

        // The endpoint set in the build; empty unless the build was given one.
        static Settings fromBuild() {
            return {.endpoint = QString::fromUtf8(BuildConfig::feedbackEndpoint)};
        }
    };

    // The body: one compact JSON object with "email", "content" and "createTime".
    static std::optional<QByteArray> encode(const FeedbackMessage &message);
    // Accepted exactly when the body is a JSON object whose "code" is the number 0.
    static bool isAccepted(const QByteArray &replyBody);

    // Starts the post at once and returns the sender, which deletes itself after it has
    // announced finished(). Gives nullptr, and sends nothing, when the endpoint is not
    // an absolute URL or the body cannot be written.
    static FeedbackSender *post(const Settings &settings, const FeedbackMessage &message,
                                const QString &currentEmail);

    // The e-mail field as it stands now; after an accepted reply its trimmed value, when
    // not empty, becomes the preference "feedback.email".
    void setCurrentEmail(const QString &email) { m_currentEmail = email; }

signals:
    void finished(bool accepted);

private:
    explicit FeedbackSender(QObject *parent);
    void onReply(QNetworkReply *reply);

    QNetworkAccessManager *m_network;
    QString m_currentEmail;
};
