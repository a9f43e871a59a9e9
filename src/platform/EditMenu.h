#pragma once

#include <QKeySequence>

#include <array>
#include <memory>

class QMenuBar;

// The standard editing entries of a main menu, for platforms whose text fields get
// their editing keys through it. Their titles are fixed English, never translated.
namespace EditMenu {

struct Entry {
    const char *title;   // empty: a separator
    const char *slot;    // invoked on the focused widget
    QKeyCombination key; // Command on macOS, Control elsewhere
};

inline constexpr std::array<Entry, 7> entries{{
    {"Undo", "undo", Qt::CTRL | Qt::Key_Z},
    {"Redo", "redo", Qt::CTRL | Qt::SHIFT | Qt::Key_Z},
    {"", "", QKeyCombination()},
    {"Cut", "cut", Qt::CTRL | Qt::Key_X},
    {"Copy", "copy", Qt::CTRL | Qt::Key_C},
    {"Paste", "paste", Qt::CTRL | Qt::Key_V},
    {"Select All", "selectAll", Qt::CTRL | Qt::Key_A},
}};

// A parentless menu bar (the global one where the platform has it): an untitled,
// empty first menu in the application menu's place, then "Edit" with the entries.
// Each entry forwards to the focused widget, if that widget has the slot.
std::unique_ptr<QMenuBar> makeMenuBar();

} // namespace EditMenu
