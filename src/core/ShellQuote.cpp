/*
 * Wraps text in single quotes for a shell: it's becomes 'it'\''s'.
 */
#include "core/ShellQuote.h"

QString shellQuote(const QString &text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}
