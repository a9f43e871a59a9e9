#include "platform/MenuText.h"

#include <QTextDocument>

namespace MenuText {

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
