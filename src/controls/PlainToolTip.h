#pragma once

#include <QString>

// A tooltip that shows `text` exactly: tooltips read markup on their own, so a path or
// symbol name that looks like markup is escaped and wrapped to be taken as written.
inline QString plainToolTip(const QString &text) {
    if (text.isEmpty())
        return {};
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}
