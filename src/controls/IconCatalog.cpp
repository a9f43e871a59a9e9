/*
 * Holds a fixed table of icon names in groups and hands it out in three forms: by category, as one
 * flat list, and filtered by a search text. The three build on each other: the search filters the
 * flat list, which joins the lists of the categories, which are built from the table. Table order
 * therefore decides the order of every result. The table is created once and never changes, while
 * the Qt strings and lists are built anew on each call, so callers own what they get.
 */
#include "controls/IconCatalog.h"

#include "core/Localization.h"

#include <array>
#include <initializer_list>

namespace {

// An initializer_list only points at its elements. Here they live as long as the static table,
// because the table is initialized by nested braces all the way down. Giving Group a constructor
// that takes the list, or assigning a list to names later, would leave it pointing at an array
// that is already gone.
struct Group {
    const char *key;
    std::initializer_list<const char *> names;
};

// Names exactly as they are stored; the order is the order shown.
const std::array<Group, 8> &groups() {
    // The count 8 appears here and in the return type and must follow the number of groups. One
    // group too many does not compile, but one too few does: the last Group then has a null key
    // and no names, and all() would pass that null key to L() and return an extra category without
    // icons.
    static const std::array<Group, 8> table{{
        {"icon.cat.dev",
         {"terminal",
          "terminal.fill",
          "chevron.left.forwardslash.chevron.right",
          "curlybraces",
          "curlybraces.square",
          "curlybraces.square.fill",
          "command",
          "command.square",
          "command.square.fill",
          "function",
          "sum",
          "number",
          "gear",
          "gearshape",
          "gearshape.fill",
          "gearshape.2",
          "gearshape.2.fill",
          "wrench.and.screwdriver",
          "wrench.and.screwdriver.fill",
          "hammer",
          "hammer.fill",
          "play",
          "play.fill",
          "play.circle",
          "play.circle.fill",
          "bolt",
          "bolt.fill",
          "bolt.circle",
          "bolt.circle.fill",
          "cpu",
          "cpu.fill",
          "memorychip",
          "memorychip.fill",
          "network",
          "server.rack",
          "externaldrive",
          "externaldrive.fill",
          "cloud",
          "cloud.fill",
          "icloud",
          "icloud.fill"}},
        {"icon.cat.files",
         {"folder",
          "folder.fill",
          "folder.badge.plus",
          "folder.badge.minus",
          "folder.badge.gear",
          "doc",
          "doc.fill",
          "doc.text",
          "doc.text.fill",
          "doc.richtext",
          "doc.richtext.fill",
          "doc.plaintext",
          "doc.plaintext.fill",
          "doc.badge.plus",
          "doc.badge.gearshape",
          "doc.on.doc",
          "doc.on.doc.fill",
          "square.and.pencil",
          "pencil",
          "note.text",
          "note.text.badge.plus",
          "archivebox",
          "archivebox.fill",
          "tray",
          "tray.fill",
          "tray.full",
          "tray.full.fill",
          "paperclip",
          "link"}},
        {"icon.cat.bookmarks",
         {"bookmark",
          "bookmark.fill",
          "bookmark.circle",
          "bookmark.circle.fill",
          "bookmark.slash",
          "bookmark.slash.fill",
          "star",
          "star.fill",
          "star.circle",
          "star.circle.fill",
          "heart",
          "heart.fill",
          "heart.circle",
          "heart.circle.fill",
          "flag",
          "flag.fill",
          "flag.circle",
          "flag.circle.fill",
          "pin",
          "pin.fill",
          "pin.circle",
          "pin.circle.fill",
          "tag",
          "tag.fill",
          "tag.circle",
          "tag.circle.fill",
          "label",
          "label.fill"}},
        {"icon.cat.apps",
         {"app",
          "app.fill",
          "app.badge",
          "app.badge.fill",
          "macwindow",
          "macwindow.badge.plus",
          "uiwindow.split.2x1",
          "rectangle.split.3x1",
          "rectangle.split.2x1",
          "sidebar.left",
          "sidebar.right",
          "display",
          "display.2",
          "laptopcomputer",
          "desktopcomputer",
          "keyboard",
          "keyboard.fill",
          "mouse",
          "mouse.fill",
          "trackpad",
          "trackpad.fill"}},
        {"icon.cat.actions",
         {"arrow.right.circle",
          "arrow.right.circle.fill",
          "arrow.up.right.circle",
          "arrow.up.right.circle.fill",
          "arrow.triangle.2.circlepath",
          "arrow.clockwise",
          "arrow.counterclockwise",
          "arrow.clockwise.circle",
          "arrow.clockwise.circle.fill",
          "repeat",
          "repeat.1",
          "shuffle",
          "shuffle.circle",
          "scope",
          "target",
          "checkmark.circle",
          "checkmark.circle.fill",
          "xmark.circle",
          "xmark.circle.fill",
          "plus.circle",
          "plus.circle.fill",
          "minus.circle",
          "minus.circle.fill",
          "ellipsis.circle",
          "ellipsis.circle.fill"}},
        {"icon.cat.comms",
         {"bubble.left",
          "bubble.left.fill",
          "bubble.right",
          "bubble.right.fill",
          "message",
          "message.fill",
          "envelope",
          "envelope.fill",
          "envelope.open",
          "envelope.open.fill",
          "bell",
          "bell.fill",
          "bell.circle",
          "bell.circle.fill",
          "megaphone",
          "megaphone.fill",
          "person",
          "person.fill",
          "person.circle",
          "person.circle.fill",
          "person.2",
          "person.2.fill",
          "person.crop.circle",
          "person.crop.circle.fill",
          "at",
          "at.circle",
          "at.circle.fill"}},
        {"icon.cat.media",
         {"photo",
          "photo.fill",
          "photo.on.rectangle",
          "photo.on.rectangle.fill",
          "camera",
          "camera.fill",
          "video",
          "video.fill",
          "mic",
          "mic.fill",
          "mic.circle",
          "mic.circle.fill",
          "music.note",
          "music.note.list",
          "headphones",
          "headphones.circle",
          "paintbrush",
          "paintbrush.fill",
          "paintpalette",
          "paintpalette.fill",
          "pencil.and.outline",
          "pencil.circle",
          "pencil.circle.fill",
          "scissors",
          "lasso",
          "wand.and.rays",
          "wand.and.stars"}},
        {"icon.cat.system",
         {"shield",
          "shield.fill",
          "shield.lefthalf.filled",
          "lock",
          "lock.fill",
          "lock.open",
          "lock.open.fill",
          "key",
          "key.fill",
          "eye",
          "eye.fill",
          "eye.slash",
          "eye.slash.fill",
          "hand.raised",
          "hand.raised.fill",
          "exclamationmark.triangle",
          "exclamationmark.triangle.fill",
          "exclamationmark.circle",
          "exclamationmark.circle.fill",
          "info.circle",
          "info.circle.fill",
          "questionmark.circle",
          "questionmark.circle.fill",
          "power",
          "poweroff"}},
    }};
    return table;
}

} // namespace

namespace IconCatalog {

// Converts the table group by group. The key goes into the category unchanged, and the name is
// whatever L() gives for that key at the time of the call; since nothing is cached here, a later
// call asks L() again.
std::vector<Category> all() {
    std::vector<Category> categories;
    categories.reserve(groups().size());
    for (const Group &group : groups()) {
        Category category{.key = QString::fromLatin1(group.key), .name = L(group.key)};
        // The list's size is unsigned and Qt's containers count in signed qsizetype, hence the
        // cast. Reserving only avoids regrowing; the list is still empty when the loop starts.
        category.icons.reserve(qsizetype(group.names.size()));
        for (const char *name : group.names)
            category.icons << QString::fromLatin1(name);
        // The category is moved, not copied, and must not be used after this line.
        categories.push_back(std::move(category));
    }
    return categories;
}

// Joins the lists of all() in category order, so the names of one category stay together.
// Duplicates are not removed: a name entered in two groups would come out twice, here and in
// search().
QStringList allIcons() {
    QStringList names;
    for (const Category &category : all())
        names << category.icons;
    return names;
}

// Finds the names that contain the query anywhere, in table order and without ranking. Only the
// icon names are looked at, not the category keys or their localized names. The query is taken
// literally: a dot matches just a dot, and blanks are not trimmed, so a query with a blank in it
// finds nothing.
QStringList search(const QString &query) {
    const QStringList names = allIcons();
    // An empty query means no filter and gives the full list.
    if (query.isEmpty())
        return names;
    // Every name is lower-case ASCII, so Unicode case folding serves as well as the
    // locale's and gives the same answer in every locale.
    QStringList found;
    // A match may start in the middle of a word: "lock" finds "lock" and "lock.open", but also
    // "arrow.clockwise", which comes first because its group stands earlier in the table. "CLOUD"
    // finds "cloud", "cloud.fill", "icloud" and "icloud.fill".
    for (const QString &name : names)
        if (name.contains(query, Qt::CaseInsensitive))
            found << name;
    return found;
}

} // namespace IconCatalog
