#pragma once

#include "core/Timestamp.h"

#include <QLocale>
#include <QString>

#include <optional>

// The derived texts and choices of the settings window, apart from the widgets.
namespace SettingsFormat {

enum class TabBranch { general, tools, history };
// "general" and "tools" exactly; every other value is the History tab.
TabBranch branchFor(const QString &selectedTab);

// A run's time as "MM-dd HH:mm:ss" in the local time zone; never a year.
QString historyTimeText(Timestamp executedAt);
// The count, a blank, then "footer.count" with every "%d " taken out.
QString historyFooterText(qsizetype count);

// The last opening of a cleanup candidate in the user's locale, with a medium date
// and a short time, or "never opened".
QString lastAccessedText(const std::optional<Timestamp> &lastAccessedAt);
// A medium date ("Jan 26, 2026") and a short time without seconds, built from the
// locale's own date and time formats.
QString mediumDateTimeFormat(const QLocale &locale);

// A download fraction as a whole percentage, truncated toward zero, within 0 to
// 100; a fraction that is not a number shows 0.
int downloadPercent(double fraction);

// The cleanup rule's two preferences, their defaults and ranges.
inline constexpr const char *cleanupDaysKey = "cleanup.days";
inline constexpr const char *cleanupClicksKey = "cleanup.clicks";
inline constexpr int cleanupDaysDefault = 30;
inline constexpr int cleanupDaysMin = 1;
inline constexpr int cleanupDaysMax = 365;
inline constexpr int cleanupClicksDefault = 5;
inline constexpr int cleanupClicksMin = 1;
inline constexpr int cleanupClicksMax = 999;

} // namespace SettingsFormat
