#include "settings/SettingsFormat.h"

#include "core/Localization.h"

#include <QLocale>

#include <cmath>
#include <vector>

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

namespace {

// A date or time format cut into its pieces: runs of one field letter, quoted
// literals (kept with their quotes) and everything else.
struct FormatPiece {
    QString text;
    bool field = false;
    QChar letter() const { return field ? text.front() : QChar(); }
};

std::vector<FormatPiece> formatPieces(const QString &format) {
    std::vector<FormatPiece> pieces;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        if (c == u'\'') {
            while (end < format.size() && format.at(end) != u'\'')
                ++end;
            end = qMin(end + 1, format.size());
            pieces.push_back({format.mid(i, end - i), false});
        } else if (c.isLetter()) {
            while (end < format.size() && format.at(end) == c)
                ++end;
            pieces.push_back({format.mid(i, end - i), true});
        } else {
            while (end < format.size() && !format.at(end).isLetter() &&
                   format.at(end) != u'\'')
                ++end;
            pieces.push_back({format.mid(i, end - i), false});
        }
        i = end;
    }
    return pieces;
}

// Drops every field written with `letter` (and, for `minRun`, only runs at least
// that long) together with the separator that ties it to its neighbour.
void dropFields(std::vector<FormatPiece> &pieces, QChar letter, qsizetype minRun) {
    for (std::size_t i = 0; i < pieces.size();) {
        if (pieces[i].letter() != letter || pieces[i].text.size() < minRun) {
            ++i;
            continue;
        }
        const bool separatorAfter = i + 1 < pieces.size() && !pieces[i + 1].field &&
                                    !pieces[i + 1].text.startsWith(u'\'');
        const bool separatorBefore =
            i > 0 && !pieces[i - 1].field && !pieces[i - 1].text.startsWith(u'\'');
        // A leading field takes the separator after it, any other the one before.
        if (i == 0 && separatorAfter) {
            pieces.erase(pieces.begin(), pieces.begin() + 2);
        } else if (separatorBefore) {
            pieces.erase(pieces.begin() + qsizetype(i) - 1, pieces.begin() + qsizetype(i) + 1);
            --i;
        } else {
            pieces.erase(pieces.begin() + qsizetype(i));
        }
    }
}

QString joined(const std::vector<FormatPiece> &pieces) {
    QString out;
    for (const FormatPiece &p : pieces)
        out += p.text;
    return out.trimmed();
}

} // namespace

QString mediumDateTimeFormat(const QLocale &locale) {
    // The locale's long date without the weekday, its month abbreviated and the year
    // in full: "Jan 26, 2026", "26 Jan 2026", "2026年1月26日".
    const QString longDate = locale.dateFormat(QLocale::LongFormat);
    std::vector<FormatPiece> date = formatPieces(longDate);
    dropFields(date, u'd', 3);
    for (FormatPiece &p : date) {
        if (p.letter() == u'M' && p.text.size() > 3)
            p.text = QStringLiteral("MMM");
        else if (p.letter() == u'y')
            p.text = QStringLiteral("yyyy");
    }
    // The short time, which some locales write with seconds.
    std::vector<FormatPiece> time = formatPieces(locale.timeFormat(QLocale::ShortFormat));
    dropFields(time, u's', 1);
    dropFields(time, u'z', 1);
    // A locale that sets the parts of its long date apart with commas does the same
    // between date and time.
    const QString between = longDate.contains(u',') ? QStringLiteral(", ") : QStringLiteral(" ");
    return joined(date) + between + joined(time);
}

QString lastAccessedText(const std::optional<Timestamp> &lastAccessedAt) {
    if (!lastAccessedAt)
        return L("settings.cleanup.never");
    // The medium date and short time of the user's locale; Qt names no medium style.
    const QLocale locale;
    return locale.toString(lastAccessedAt->toDateTime().toLocalTime(),
                           mediumDateTimeFormat(locale));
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
