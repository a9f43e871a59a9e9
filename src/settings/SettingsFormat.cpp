/*
 * Turns the settings window's values into display text and choices without keeping state; fixed
 * texts come from L() and dates are converted to local time.
 */
#include "settings/SettingsFormat.h"

#include "core/Localization.h"

#include <QLocale>

#include <cmath>

namespace SettingsFormat {

TabBranch branchFor(const QString &selectedTab) {
    if (selectedTab == QLatin1String("general"))
        return TabBranch::general;
    if (selectedTab == QLatin1String("tools"))
        return TabBranch::tools;
    return TabBranch::history;
}

QString historyTimeText(Timestamp executedAt) {
    return executedAt.toDateTime().toLocalTime().toString(QStringLiteral("MM-dd HH:mm:ss"));
}

QString historyFooterText(qsizetype count) {
    QString noun = L("footer.count");
    noun.remove(QStringLiteral("%d "));
    return QString::number(count) + u' ' + noun;
}

QString lastAccessedText(const std::optional<Timestamp> &lastAccessedAt) {
    if (!lastAccessedAt)
        return L("settings.cleanup.never");
    // The user's own short date and time, as the locale writes them.
    return QLocale().toString(lastAccessedAt->toDateTime().toLocalTime(), QLocale::ShortFormat);
}

int downloadPercent(double fraction) {
    if (std::isnan(fraction))
        return 0;
    // Truncating means 0.999 gives 99, so 100 appears only once the fraction reaches 1. The bounds
    // are tested while the value is still a double, because converting one too large for int, or
    // infinite, is undefined.
    const double percent = std::trunc(fraction * 100.0);
    if (percent <= 0)
        return 0;
    if (percent >= 100)
        return 100;
    return int(percent);
}

} // namespace SettingsFormat
