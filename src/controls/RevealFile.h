#pragma once

#include <QString>

class QWidget;

// Reveal in Finder as the user's click asks it: the item shown in the file manager,
// or, when no file manager can show it, a message box on the window of `where`
// that says so (the click would otherwise do nothing visible).
void revealFrom(QWidget *where, const QString &path);
