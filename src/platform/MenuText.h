#pragma once

#include <QString>

namespace MenuText {

// A text from the user's data, a file or the network, made safe as a menu entry's
// title: menus read "&" as a mnemonic marker and a tab as the start of the shortcut
// column, so "&" is doubled and a tab shown as a blank. The entry then shows the
// text as typed.
QString plain(const QString &text);

} // namespace MenuText
