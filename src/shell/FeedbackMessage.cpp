#include "shell/FeedbackSender.h"

#include <QLocale>

// Made by the form, which does not load the network code to make it.
FeedbackMessage FeedbackMessage::make(const QString &email, const QString &content, Timestamp now) {
    // Only the pattern is fixed: the user's locale and time zone stay in force.
    const QString time =
        QLocale().toString(now.toDateTime().toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return {.email = email.trimmed(), .content = content.trimmed(), .createTime = time};
}
