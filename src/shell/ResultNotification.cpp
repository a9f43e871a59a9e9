#include "shell/ResultNotification.h"

#include "core/Localization.h"
#include "core/Uuid.h"

ResultNotification ResultNotification::compose(const ExecRecord &record) {
    ResultNotification n;
    n.identifier = UuidText::format(record.id);
    // The name is an argument of the format, never the format itself.
    if (record.succeeded()) {
        n.title = Lf("notif.success.title", record.bookmarkName);
    } else {
        n.title = QStringLiteral("\u274C ") + Lf("notif.failure.title", record.bookmarkName);
        n.playSound = true;
    }
    if (!record.output.isEmpty()) {
        // Empty pieces count: "word\n" gives "word" and an empty second line.
        const QStringList lines = record.output.split(QLatin1Char('\n'));
        n.body = lines.mid(0, 2).join(QLatin1Char(' '));
    }
    return n;
}

bool ResultNotification::isWanted(const ExecRecord &record) {
    return !record.succeeded() || !record.output.isEmpty();
}
