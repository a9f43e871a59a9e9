#include "platform/MenuText.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace {

// The font's em in pixels, from its size alone (no font is loaded): a pixel size as
// it is, a point size at the logical resolution of the screen the text is on (the
// highest of any screen holds for all). 0 when neither is known.
qreal emPixels(const QFont &font) {
    if (font.pixelSize() > 0)
        return font.pixelSize();
    qreal dpi = 0;
    for (const QScreen *screen : QGuiApplication::screens())
        dpi = std::max(dpi, screen->logicalDotsPerInchY());
    if (dpi <= 0)
        dpi = 96;
    return font.pointSizeF() > 0 ? font.pointSizeF() * dpi / 72.0 : 0;
}

// The columns a code point takes: the wide characters of East Asian scripts and
// emoji two, marks and other zero-width characters none, the rest one.
int columnsOf(char32_t c) {
    const auto category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
        category == QChar::Other_Format || c == 0x200b)
        return 0;
    const bool wide = (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0x303e) ||
                      (c >= 0x3041 && c <= 0x33ff) || (c >= 0x3400 && c <= 0x4dbf) ||
                      (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xa000 && c <= 0xa4cf) ||
                      (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
                      (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
                      (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1f64f) ||
                      (c >= 0x1f900 && c <= 0x1faff) || (c >= 0x20000 && c <= 0x3fffd);
    return wide ? 2 : 1;
}

// The text's characters as the reader sees them (a letter with its marks, an emoji
// with its joiners), each with the columns it takes.
struct Cluster {
    qsizetype start;
    qsizetype length;
    int columns;
};

std::vector<Cluster> clustersOf(const QString &text) {
    std::vector<Cluster> out;
    const bool joined = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.isSurrogate() || c.unicode() == 0x200d;
    });
    if (!joined) {
        // One UTF-16 unit a character; a zero-width one (a mark) joins the one before.
        out.reserve(std::size_t(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const int columns = columnsOf(text.at(i).unicode());
            if (columns == 0 && !out.empty())
                ++out.back().length;
            else
                out.push_back({i, 1, columns});
        }
        return out;
    }
    // Surrogate pairs and joined emoji: the reader's characters, as Unicode tells them.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        int columns = 0;
        for (qsizetype i = start; i < end; ++i) {
            char32_t c = text.at(i).unicode();
            if (text.at(i).isHighSurrogate() && i + 1 < end)
                c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            if (!text.at(i).isLowSurrogate())
                columns = std::max(columns, columnsOf(c));
        }
        out.push_back({start, end - start, columns});
        start = end;
    }
    return out;
}

} // namespace

namespace MenuText {

QString elidedMiddle(const QString &text, const QFont &font, int width) {
    const qreal em = emPixels(font);
    if (em <= 0)
        return text;
    // A column is six tenths of an em: a monospaced font's advance, a little above
    // a proportional font's average one.
    const qsizetype budget = std::max<qsizetype>(3, qsizetype(width / (0.6 * em)));
    if (text.size() <= budget / 2)
        return text; // even at two columns a character it fits
    const std::vector<Cluster> clusters = clustersOf(text);
    qsizetype total = 0;
    for (const Cluster &c : clusters)
        total += c.columns;
    if (total <= budget)
        return text;
    // The ellipsis takes one column; the rest is shared by the beginning and the end.
    const qsizetype keep = budget - 1;
    qsizetype headColumns = 0;
    std::size_t head = 0;
    while (head < clusters.size() && headColumns + clusters[head].columns <= (keep + 1) / 2)
        headColumns += clusters[head++].columns;
    qsizetype tailColumns = 0;
    std::size_t tail = clusters.size();
    while (tail > head && tailColumns + clusters[tail - 1].columns <= keep - headColumns)
        tailColumns += clusters[--tail].columns;
    const qsizetype headEnd = head == 0 ? 0 : clusters[head - 1].start + clusters[head - 1].length;
    const qsizetype tailStart = tail == clusters.size() ? text.size() : clusters[tail].start;
    return text.left(headEnd) + QChar(0x2026) + text.mid(tailStart);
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
