#include "platform/MenuText.h"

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

} // namespace MenuText
