#pragma once

#include <QString>

class QFont;

namespace MenuText {

// A text from the user's data, a file or the network, made safe as a menu entry's
// title: menus read "&" as a mnemonic marker and a tab as the start of the shortcut
// column, so "&" is doubled and a tab shown as a blank. The entry then shows the
// text as typed.
QString plain(const QString &text);

// `text` shortened in the middle (its beginning and end kept, "…" between) to about
// `width` pixels in `font`, judged by columns, not measured: a column is six tenths
// of the font's em, a wide East Asian character or an emoji takes two, a mark none;
// no character is split. Measuring would load the font database (tens of
// milliseconds and megabytes with many fonts installed) before the first menu a
// tray host reads, and a host draws our titles in its own font anyway.
QString elidedMiddle(const QString &text, const QFont &font, int width);

// The text a menu entry shows for its title as a menu takes it ("R&&D" shows "R&D",
// "&File" shows "File"): the mnemonic markers resolved and dropped.
QString shown(const QString &title);

// An entry's title as a menu drawn by a tray host over D-Bus must receive it: there
// "_" marks a mnemonic and "&" means itself, so the shown text has every "_"
// doubled and no mnemonic.
QString dbusMenuLabel(const QString &title);

// A tooltip that shows `text` exactly as written: tooltips guess at rich text, so
// text that looks like markup is escaped and kept on its lines.
QString toolTip(const QString &text);

} // namespace MenuText
