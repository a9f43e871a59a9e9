#pragma once

#include <QString>

// The word `text` as a POSIX shell reads it literally: in single quotes, each '
// written as '\''. Safe for any text, newlines and "$(...)" included.
QString shellQuote(const QString &text);
