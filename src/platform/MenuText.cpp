#include "platform/MenuText.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTextDocument>

#include <QHash>

#include <algorithm>
#include <array>

namespace {

// An upper bound in pixels on the advance of one printable ASCII character in
// `font`, taken from its size alone; 0 when none can be given without loading it.
// No text face draws such a character wider than two of its ems; one pixel more
// covers rounding and hinting.
qreal asciiAdvanceBound(const QFont &font) {
    if (font.resolveMask() & (QFont::LetterSpacingResolved | QFont::WordSpacingResolved))
        return 0;
    qreal pixels = font.pixelSize();
    if (pixels <= 0) {
        // A point size becomes pixels at the logical resolution of the screen the
        // text is on; the highest of any screen holds for all.
        qreal dpi = 0;
        for (const QScreen *screen : QGuiApplication::screens())
            dpi = std::max(dpi, screen->logicalDotsPerInchY());
        if (font.pointSizeF() <= 0 || dpi <= 0)
            return 0;
        pixels = font.pointSizeF() * dpi / 72.0;
    }
    const int stretch = font.stretch();
    const qreal widening = stretch > QFont::Unstretched ? stretch / 100.0 : 1.0;
    return 2.0 * pixels * widening + 1.0;
}

// The advance of each printable ASCII character in `font`, measured once per font.
const std::array<qreal, 95> &asciiAdvances(const QFont &font) {
    static QHash<QString, std::array<qreal, 95>> tables;
    const QString key = font.key();
    auto it = tables.find(key);
    if (it == tables.end()) {
        std::array<qreal, 95> table{};
        const QFontMetricsF metrics(font);
        for (char16_t c = 0x20; c < 0x7f; ++c)
            table[c - 0x20] = metrics.horizontalAdvance(QChar(c));
        it = tables.insert(key, table);
    }
    return *it;
}

bool printableAscii(const QString &text) {
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

} // namespace

namespace MenuText {

QString elidedMiddle(const QString &text, const QFont &font, int width) {
    if (printableAscii(text)) {
        const qreal bound = asciiAdvanceBound(font);
        if (bound > 0 && text.size() * bound <= width)
            return text;
        if (bound > 0) {
            // Its characters' advances one by one, with half a pixel each for
            // kerning and hinting: a text well within the width needs no shaping.
            const std::array<qreal, 95> &advances = asciiAdvances(font);
            qreal sum = 0;
            for (const QChar c : text)
                sum += advances[c.unicode() - 0x20] + 0.5;
            if (sum <= width)
                return text;
        }
    }
    return QFontMetrics(font).elidedText(text, Qt::ElideMiddle, width);
}

QString plain(const QString &text) {
    if (!text.contains(u'&') && !text.contains(u'\t'))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&&");
        else if (c == u'\t')
            out += u' ';
        else
            out += c;
    }
    return out;
}

QString shown(const QString &title) {
    if (!title.contains(u'&'))
        return title;
    QString out;
    out.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        const QChar c = title.at(i);
        if (c == u'&' && i + 1 < title.size()) {
            // "&&" is one "&"; "&x" underlines x and shows just x.
            out += title.at(++i);
            continue;
        }
        out += c;
    }
    return out;
}

QString dbusMenuLabel(const QString &title) {
    QString text = shown(title);
    text.replace(u'_', QStringLiteral("__"));
    return text;
}

QString toolTip(const QString &text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace MenuText
