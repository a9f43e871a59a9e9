#include "shell/ResultNotification.h"

#include "core/CommandExecutor.h"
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
        // Empty pieces count: "word\n" gives "word" and an empty second line. Only the
        // first two lines are looked at, however long the output.
        const QString &out = record.output;
        const qsizetype first = out.indexOf(QLatin1Char('\n'));
        const qsizetype second = first < 0 ? -1 : out.indexOf(QLatin1Char('\n'), first + 1);
        if (first < 0)
            n.body = out;
        else
            n.body = out.left(first) + QLatin1Char(' ') +
                     out.mid(first + 1, second < 0 ? -1 : second - first - 1);
        // Output cut by the run says so here too, where the cut lies beyond these lines.
        const QString marker = CommandExecutor::truncationMarker();
        if (second >= 0 && out.indexOf(marker, second) >= 0)
            n.body += QLatin1Char(' ') + marker.mid(1);
    }
    return n;
}

bool ResultNotification::isWanted(const ExecRecord &record) {
    return !record.succeeded() || !record.output.isEmpty();
}
