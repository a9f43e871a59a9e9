#include "core/BookmarkStore.h"

#include "core/AppPaths.h"
#include "core/BookmarkJson.h"
#include "core/Localization.h"
#include "core/TreeFunctions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <span>
#include <thread>

namespace {

// Every walk below descends at most to the deepest level a tree may have
// (`depth` is that of the list at hand); no edit makes the tree deeper.

// Pre-order: a node is tested before its children, siblings in order.
BookmarkNode *findNodePtr(const QUuid &id, BookmarkList &nodes, int depth = 1) {
    // The pointer returned aims into the tree's own vectors, so an insert or erase can leave it
    // dangling. Callers must finish with it before they change the lists, or look the node up
    // again.
    for (auto &node : nodes) {
        if (node.id() == id)
            return &node;
        if (auto *f = node.folder(); f && depth < maxTreeDepth)
            if (auto *hit = findNodePtr(id, f->children, depth + 1))
                return hit;
    }
    return nullptr;
}

// Pre-order, passing over items whatever their id. `found` gets the folder's depth.
BookmarkFolder *findFolderPtr(const QUuid &id, BookmarkList &nodes, int *found = nullptr,
                              int depth = 1) {
    for (auto &node : nodes) {
        if (auto *f = node.folder()) {
            if (f->id == id) {
                // Written only on a hit. insert() relies on this: its depth stays 0 when the
                // folder is unknown, which stands for the top level.
                if (found)
                    *found = depth;
                return f;
            }
            if (depth < maxTreeDepth)
                if (auto *hit = findFolderPtr(id, f->children, found, depth + 1))
                    return hit;
        }
    }
    return nullptr;
}

// The depth of the node with that id, or 0.
int depthOf(const QUuid &id, const BookmarkList &nodes, int depth = 1) {
    for (const auto &node : nodes) {
        if (node.id() == id)
            return depth;
        if (const auto *f = node.folder(); f && depth < maxTreeDepth)
            if (const int hit = depthOf(id, f->children, depth + 1))
                return hit;
    }
    return 0;
}

// Whether `node` can be placed in a list at `depth` without the tree growing
// deeper than it may.
bool fitsAt(const BookmarkNode &node, int depth) {
    // A node at `depth` may use the levels from there down to the bound. At depth 255 that is 256
    // - 255 + 1 = 2, so a folder of plain items fits but one holding a non-empty folder does not;
    // at 256 only an item or an empty folder fits.
    return depth >= 1 && depth <= maxTreeDepth &&
           treeDepth(node, maxTreeDepth - depth + 1) <= maxTreeDepth - depth + 1;
}

// Looks at the list and everything below it, but not at the folder that owns the list.
// moveMultiple() therefore compares the folder's own id separately.
bool contains(const BookmarkList &nodes, const QUuid &id, int depth = 1) {
    for (const auto &node : nodes) {
        if (node.id() == id)
            return true;
        if (const auto *f = node.folder();
            f && depth < maxTreeDepth && contains(f->children, id, depth + 1))
            return true;
    }
    return false;
}

void insertNodeAt(BookmarkNode node, BookmarkList &nodes, const QUuid &parentID, int64_t index) {
    if (auto *folder = findFolderPtr(parentID, nodes)) {
        auto &children = folder->children;
        // A negative index inserts at the front and one past the end appends. If the parent is not
        // found the node is dropped without a sign, so callers check the parent first.
        const auto at = std::clamp<int64_t>(index, 0, int64_t(children.size()));
        children.insert(children.begin() + at, std::move(node));
    }
}

bool updateNode(BookmarkNode &node, BookmarkList &nodes, int depth = 1) {
    for (auto &candidate : nodes) {
        if (candidate.id() == node.id()) {
            // The whole node is replaced, children included: a folder passed with an empty child
            // list loses its subtree. `node` is moved from only on a match, so its id stays
            // readable for the comparisons until then.
            candidate = std::move(node);
            return true;
        }
        if (auto *f = candidate.folder();
            f && depth < maxTreeDepth && updateNode(node, f->children, depth + 1))
            return true;
    }
    return false;
}

// Level-first: every sibling of a list is tested before any folder is entered.
std::optional<BookmarkNode> extractNode(const QUuid &id, BookmarkList &nodes, int depth = 1) {
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        if (it->id() == id) {
            // The node has to be moved out before the erase, which destroys its slot and
            // invalidates the iterator; the loop is left at once for the same reason.
            BookmarkNode node = std::move(*it);
            nodes.erase(it);
            return node;
        }
    }
    if (depth >= maxTreeDepth)
        return std::nullopt;
    for (auto &node : nodes)
        if (auto *f = node.folder())
            if (auto hit = extractNode(id, f->children, depth + 1))
                return hit;
    return std::nullopt;
}

bool recordClickIn(const QUuid &id, BookmarkList &nodes, Timestamp now, int depth = 1) {
    for (auto &node : nodes) {
        // Only items can match. A folder with this id is entered like any other, and the search
        // goes on among its children.
        if (auto *item = node.item()) {
            if (item->id == id) {
                // A hand-edited file may hold the largest count; it stays there.
                if (item->clickCount < INT64_MAX)
                    ++item->clickCount;
                item->lastAccessedAt = now;
                return true;
            }
        } else if (depth < maxTreeDepth &&
                   recordClickIn(id, node.folder()->children, now, depth + 1)) {
            return true;
        }
    }
    return false;
}

int64_t countItems(const BookmarkList &nodes, int depth = 1) {
    int64_t n = 0;
    for (const auto &node : nodes) {
        if (node.isItem())
            ++n;
        else if (depth < maxTreeDepth)
            n += countItems(node.folder()->children, depth + 1);
    }
    return n;
}

bool isStale(const BookmarkItem &item, Timestamp cutoff, int64_t maxClicks) {
    // A bookmark never opened counts as not recent, and one opened exactly at the cutoff as
    // recent. Both conditions must hold: with maxClicks 3, an old item with 2 clicks is stale and
    // one with 3 is not.
    const bool notRecent = !item.lastAccessedAt || *item.lastAccessedAt < cutoff;
    return notRecent && item.clickCount < maxClicks;
}

int64_t countStaleIn(const BookmarkList &nodes, Timestamp cutoff, int64_t maxClicks,
                     int depth = 1) {
    // Uses the same test and depth bound as collectStaleCandidatesIn(), so for the same tree,
    // cutoff and maxClicks the count equals the length of that list. A change to one walk belongs
    // in both.
    int64_t n = 0;
    for (const auto &node : nodes) {
        if (const auto *item = node.item())
            n += isStale(*item, cutoff, maxClicks) ? 1 : 0;
        else if (depth < maxTreeDepth)
            n += countStaleIn(node.folder()->children, cutoff, maxClicks, depth + 1);
    }
    return n;
}

// `prefix` is the folder names above this list, each followed by " / ".
void collectStaleCandidatesIn(const BookmarkList &nodes, const QString &prefix, Timestamp cutoff,
                              int64_t maxClicks, QList<BookmarkStore::CleanupCandidate> &out,
                              int depth = 1) {
    for (const auto &node : nodes) {
        if (const auto *item = node.item()) {
            if (isStale(*item, cutoff, maxClicks))
                out.append({item->id, item->name, prefix + item->name, item->clickCount,
                            item->lastAccessedAt});
        } else if (depth < maxTreeDepth) {
            const auto &folder = *node.folder();
            // The prefix grows by one name per level: inside folder Web in top-level folder Work
            // it is "Work / Web / ", so item Docs gets the path "Work / Web / Docs". A top-level
            // item's path is just its name.
            collectStaleCandidatesIn(folder.children, prefix + folder.name + QStringLiteral(" / "),
                                     cutoff, maxClicks, out, depth + 1);
        }
    }
}

// The flat form of old files: one entry per bookmark, grouped by category.
struct LegacyBookmark {
    QUuid id;
    QString name;
    QString icon;
    // Becomes the name of a folder in migrate(). Names are compared exactly, so two that differ
    // only in case make two folders.
    QString category;
    QString command;
    BookmarkItem::ActionType actionType;
    // Used only to order the entries during migration; the new tree keeps order by position and
    // does not store it.
    int64_t sortOrder;
};

// All or nothing: a single entry that is no object, lacks a readable member or has an unknown
// action type rejects the whole array. load() then keeps the file instead of converting part of
// it. An empty array succeeds with no entries.
std::optional<std::vector<LegacyBookmark>> decodeLegacy(const Json::Value &array) {
    if (!array.is_array())
        return std::nullopt;
    std::vector<LegacyBookmark> entries;
    entries.reserve(array.size());
    try {
        for (const auto &o : array) {
            if (!o.is_object())
                return std::nullopt;
            const auto type = BookmarkItem::actionTypeFromRaw(Json::readText(o, "actionType"));
            if (!type)
                return std::nullopt;
            entries.push_back({Json::readUuid(o, "id"), Json::readText(o, "name"),
                               Json::readText(o, "icon"), Json::readText(o, "category"),
                               Json::readText(o, "command"), *type,
                               Json::readInt64(o, "sortOrder")});
        }
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
    return entries;
}

// One folder per category, in the order categories are first met after a stable
// sort by sortOrder. Items keep their ids and count as opened now.
BookmarkList migrate(std::vector<LegacyBookmark> entries, Timestamp now) {
    // Stability keeps entries with equal sortOrder in file order. Given (Web, 2), (Dev, 1), (Web,
    // 1), the sorted order is Dev 1, Web 1, Web 2, so folder Dev comes first and Web second with
    // two items.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.sortOrder < b.sortOrder; });
    BookmarkList folders;
    // Maps a category to a position in `folders`, not to a pointer, because the vector may move
    // its elements as it grows.
    QHash<QString, std::size_t> folderIndex;
    for (auto &e : entries) {
        auto it = folderIndex.constFind(e.category);
        if (it == folderIndex.constEnd()) {
            // The size is read before the folder is appended, so it is the index the new folder is
            // about to get: 0 for the first category, 1 for the second.
            it = folderIndex.insert(e.category, folders.size());
            folders.emplace_back(
                BookmarkFolder{.name = e.category, .icon = QStringLiteral("folder")});
        }
        // The click count is not given, so it starts at the default 0. Folders had no id in the
        // flat form and get a new one.
        folders[*it].folder()->children.emplace_back(BookmarkItem{.id = e.id,
                                                                  .name = std::move(e.name),
                                                                  .icon = std::move(e.icon),
                                                                  .command = std::move(e.command),
                                                                  .actionType = e.actionType,
                                                                  .lastAccessedAt = now});
    }
    return folders;
}

} // namespace

// One thread that writes the newest tree it was given, one save at a time. Trees
// handed over while a save runs replace each other: only the newest is written.
class BookmarkStore::BackgroundWriter {
public:
    explicit BackgroundWriter(BookmarkStore &store) : m_store(store) {
        m_thread = std::thread([this] { run(); });
    }
    ~BackgroundWriter() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join(); // after the last tree handed over is written
    }

    void hand(std::shared_ptr<const BookmarkList> root) {
        {
            const std::lock_guard lock(m_mutex);
            m_next = std::move(root);
            ++m_handed;
        }
        m_wake.notify_all();
    }

    void waitUntilWritten() {
        std::unique_lock lock(m_mutex);
        const uint64_t target = m_handed;
        m_done.wait(lock, [&] { return m_written >= target; });
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_next || m_stopping; });
            if (!m_next)
                return; // stopping, nothing left to write
            auto root = std::move(m_next);
            const uint64_t upTo = m_handed;
            lock.unlock();
            {
                const std::lock_guard file(m_store.m_fileMutex);
                m_store.m_lastSaveSucceeded = m_store.write(*root);
            }
            root.reset(); // the copy goes here, not on the thread that made it
            lock.lock();
            m_written = upTo;
            m_done.notify_all();
        }
    }

    BookmarkStore &m_store;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::shared_ptr<const BookmarkList> m_next;
    uint64_t m_handed = 0;  // trees handed over so far
    uint64_t m_written = 0; // of those, how many are written (or superseded)
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the rest is ready
};

namespace {

// A file read, and decoded when it is in the current form.
struct Preloaded {
    StoreFile::Contents contents;
    std::optional<BookmarkList> tree;
};

Preloaded readTree(const StoreFile &file) {
    Preloaded out{file.read(), std::nullopt};
    if (out.contents.state == StoreFile::State::read)
        out.tree = std::move(BookmarkJson::decode(out.contents.bytes).value);
    return out;
}

struct Preload {
    QString path;
    std::future<Preloaded> result;
};

Preload &preloadSlot() {
    static Preload slot;
    return slot;
}

std::optional<Preloaded> takePreloaded(const QString &path) {
    Preload &slot = preloadSlot();
    if (!slot.result.valid() || slot.path != path)
        return std::nullopt;
    return slot.result.get();
}

} // namespace

void BookmarkStore::preload(const QString &path) {
    Preload &slot = preloadSlot();
    if (slot.result.valid())
        slot.result.wait(); // one no store took: dropped
    slot.path = path;
    slot.result = std::async(std::launch::async, [path] {
        // Reading needs no clock; only setting a file aside does, and that is the
        // store's to do.
        return readTree(StoreFile(path, Clock::system()));
    });
}

BookmarkStore::BookmarkStore(const QString &filePath, const Clock &clock, TextLookup lookup,
                             QObject *parent, Saving saving)
    : QObject(parent), m_file(filePath, clock), m_clock(clock), m_lookup(std::move(lookup)) {
    if (!m_lookup)
        m_lookup = [](const char *key) { return L(key); };
    load();
    if (saving == Saving::background)
        m_writer = std::make_unique<BackgroundWriter>(*this);
}

BookmarkStore::~BookmarkStore() {
    m_writer.reset(); // the last save finishes first
}

void BookmarkStore::waitForSaves() {
    if (m_writer)
        m_writer->waitUntilWritten();
}

bool BookmarkStore::lastSaveSucceeded() {
    waitForSaves();
    const std::lock_guard lock(m_fileMutex);
    return m_lastSaveSucceeded;
}

QString BookmarkStore::setAsidePath() const {
    const std::lock_guard lock(m_fileMutex);
    return m_file.setAsidePath();
}

QString BookmarkStore::defaultPath() {
    return AppPaths::dataDirectory() + QStringLiteral("/bookmarks.json");
}

BookmarkStore &BookmarkStore::shared() {
    static BookmarkStore *store = [] {
        auto *app = QCoreApplication::instance();
        Q_ASSERT_X(!app || QThread::currentThread() == app->thread(), "BookmarkStore::shared",
                   "first use must be on the main thread");
        auto *s = new BookmarkStore(defaultPath(), currentClock(), {}, nullptr, Saving::background);
        if (app) {
            if (s->thread() != app->thread())
                s->moveToThread(app->thread());
            // The store lives on past the event loop: nothing is lost at quit.
            QObject::connect(app, &QCoreApplication::aboutToQuit, s, [s] { s->waitForSaves(); });
        }
        return s;
    }();
    return *store;
}

void BookmarkStore::load() {
    std::optional<Preloaded> preloaded = takePreloaded(m_file.path());
    // The file was read before this copy knew it is the only one: a copy still
    // quitting may have saved since, putting a new file in place. Only a file still
    // the one that was read is taken; anything else is read again.
    if (preloaded &&
        (!preloaded->contents.identity || *preloaded->contents.identity != m_file.identity()))
        preloaded.reset();
    Preloaded loaded = preloaded ? std::move(*preloaded) : readTree(m_file);
    const StoreFile::Contents &contents = loaded.contents;
    if (contents.state == StoreFile::State::missing) {
        m_root = defaultTree();
        return;
    }
    if (contents.state == StoreFile::State::read) {
        m_lastSize = contents.bytes.size();
        // Straight into the tree; the older flat form, read once to convert it,
        // is the only one that needs a document first.
        if (loaded.tree) {
            m_root = std::move(*loaded.tree);
            return;
        }
        if (auto json = Json::parse(contents.bytes)) {
            if (auto legacy = decodeLegacy(*json)) {
                m_root = migrate(std::move(*legacy), m_clock.now());
                save();
                return;
            }
        }
    }
    // Something is there that we cannot use: show the default tree, but keep the
    // file for the user before anything is written over it.
    m_file.keepBeforeNextWrite();
    m_root = defaultTree();
}

bool BookmarkStore::save() {
    if (m_writer) {
        // A copy shares every text with the tree; only the nodes are copied.
        m_writer->hand(std::make_shared<const BookmarkList>(m_root));
        return true;
    }
    const std::lock_guard lock(m_fileMutex);
    m_lastSaveSucceeded = write(m_root);
    return m_lastSaveSucceeded;
}

bool BookmarkStore::write(const BookmarkList &root) {
    const auto bytes = BookmarkJson::encode(root, m_lastSize + m_lastSize / 8);
    if (!bytes)
        return false;
    m_lastSize = bytes->size();
    return m_file.write(*bytes);
}

void BookmarkStore::commit() {
    // The result is not looked at: rootChanged reports the tree in memory, which is up to date
    // even when the file could not be written.
    save();
    emit rootChanged();
}

// The machine's primary IPv4 address, with tools every Debian system has: the source
// address of the route to the internet, or else the first IPv4 address the host
// names. Prints nothing and fails when there is none.
static const char *const kLocalIpCommand =
    "ip -4 route get 1.1.1.1 2>/dev/null | grep -oP '(?<= src )[0-9.]+'"
    " || hostname -I 2>/dev/null | tr ' ' '\\n' | grep -m1 -E '^[0-9]+(\\.[0-9]+){3}$'";

BookmarkList BookmarkStore::defaultTree() const {
    // One reading serves all the items, so they share the same time. As they count as opened now,
    // they are not stale for a cutoff at or before this moment.
    const Timestamp now = m_clock.now();
    using Type = BookmarkItem::ActionType;
    // Names are looked up once and stored as plain text, so a later change of language does not
    // rename bookmarks that already exist.
    auto item = [&](const char *key, const char *icon, const char *command, Type type) {
        return BookmarkNode(BookmarkItem{.name = m_lookup(key),
                                         .icon = QString::fromUtf8(icon),
                                         .command = QString::fromUtf8(command),
                                         .actionType = type,
                                         .lastAccessedAt = now});
    };
    auto folder = [&](const char *key, const char *icon, BookmarkList children) {
        return BookmarkNode(BookmarkFolder{.name = m_lookup(key),
                                           .icon = QString::fromUtf8(icon),
                                           .children = std::move(children)});
    };
    return {
        folder("default.folder.quickAccess", "folder.fill",
               {item("default.bm.desktop", "desktopcomputer", "cd ~/Desktop", Type::terminal),
                item("default.bm.downloads", "arrow.down.circle.fill", "open ~/Downloads",
                     Type::shell)}),
        folder("default.folder.system", "cpu",
               {item("default.bm.ip", "network", kLocalIpCommand, Type::shell),
                item("default.bm.disk", "internaldrive", "df -h /", Type::shell)}),
        folder("default.folder.websites", "globe",
               {item("default.bm.apple", "apple.logo", "open https://www.apple.com", Type::shell)}),
    };
}

void BookmarkStore::insert(BookmarkNode node, const std::optional<QUuid> &intoFolderID) {
    BookmarkFolder *folder = nullptr;
    int folderDepth = 0;
    // An unknown folder id is not refused: `folder` stays null and the depth 0, so the node is
    // checked at depth 1 and appended to the top level. insertAfter() differs and does nothing for
    // an unknown parent.
    if (intoFolderID)
        folder = findFolderPtr(*intoFolderID, m_root, &folderDepth);
    if (!fitsAt(node, folderDepth + 1))
        return;
    (folder ? folder->children : m_root).push_back(std::move(node));
    commit();
}

void BookmarkStore::insertAfter(const QUuid &id, BookmarkNode node,
                                const std::optional<QUuid> &inParentID) {
    // Gives the index behind the sibling with that id, or the list's size if it is not there,
    // which appends. In a list of three, a match at index 0 gives 1 and no match gives 3.
    auto indexAfter = [&](const BookmarkList &list) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const BookmarkNode &n) { return n.id() == id; });
        return it == list.end() ? int64_t(list.size()) : int64_t(it - list.begin()) + 1;
    };
    if (!inParentID) {
        if (!fitsAt(node, 1))
            return;
        m_root.insert(m_root.begin() + indexAfter(m_root), std::move(node));
        commit();
        return;
    }
    const BookmarkNode *parent = findNodePtr(*inParentID, m_root);
    if (!parent || !parent->isFolder() || !fitsAt(node, depthOf(*inParentID, m_root) + 1))
        return;
    // The index is worked out while the arguments are evaluated, before insertNodeAt() changes the
    // list that `parent` leads to.
    insertNodeAt(std::move(node), m_root, *inParentID, indexAfter(parent->folder()->children));
    commit();
}

void BookmarkStore::update(BookmarkNode node) {
    // The replacement may bring a deeper subtree than the node it replaces, so it is checked at
    // the place where the old one sits. An unknown id has depth 0 and passes over the check;
    // updateNode() then changes nothing, but commit() still saves and signals.
    if (const int depth = depthOf(node.id(), m_root); depth > 0 && !fitsAt(node, depth))
        return;
    updateNode(node, m_root);
    commit();
}

void BookmarkStore::remove(const QUuid &id) {
    // Removing a folder drops its whole subtree with it. An unknown id leaves the tree alone, yet
    // the commit still follows.
    extractNode(id, m_root);
    commit();
}

void BookmarkStore::recordClick(const QUuid &id) {
    recordClickIn(id, m_root, m_clock.now());
    commit();
}

int64_t BookmarkStore::totalItemCount() const {
    return countItems(m_root);
}

void BookmarkStore::moveMultiple(const QList<QUuid> &ids, const std::optional<QUuid> &toParentID,
                                 int64_t atIndex) {
    // All the overloads pass their ids on as pointer and count without copying them; the work is
    // done in the last one.
    moveMultiple(ids.constData(), std::size_t(ids.size()), toParentID, atIndex);
}

void BookmarkStore::moveMultiple(const std::vector<QUuid> &ids,
                                 const std::optional<QUuid> &toParentID, int64_t atIndex) {
    moveMultiple(ids.data(), ids.size(), toParentID, atIndex);
}

void BookmarkStore::moveMultiple(std::initializer_list<QUuid> ids,
                                 const std::optional<QUuid> &toParentID, int64_t atIndex) {
    moveMultiple(ids.begin(), ids.size(), toParentID, atIndex);
}

// Moves the nodes as a group, in the order of `ids`, to `atIndex` of the target list as it stood
// before the move. Ids that are not in the tree are skipped. The steps must stay in this order:
// check everything, correct the index, take the nodes out, put them back, commit once.
void BookmarkStore::moveMultiple(const QUuid *ids, std::size_t count,
                                 const std::optional<QUuid> &toParentID, int64_t atIndex) {
    const std::span<const QUuid> moving(ids, count);
    const auto &parentID = toParentID;

    // Check the target before anything is taken out, so no node can be left
    // without a place: it must be a folder that is not moved, nor inside a moved one.
    const BookmarkList *destination = &m_root;
    if (parentID) {
        const BookmarkNode *parent = findNodePtr(*parentID, m_root);
        if (!parent || !parent->isFolder())
            return;
        // Moving a folder into itself or into its own subtree would take the target out of the
        // tree along with it, leaving nowhere to insert. One such id refuses the whole move.
        for (const QUuid &id : moving) {
            if (id == *parentID)
                return;
            const BookmarkNode *node = findNodePtr(id, m_root);
            if (node && node->isFolder() && contains(node->folder()->children, *parentID))
                return;
        }
        destination = &parent->folder()->children;
    }
    // Nor may a moved folder end up deeper than a tree may nest.
    const int destinationDepth = parentID ? depthOf(*parentID, m_root) + 1 : 1;
    // The depth measured here still holds after the nodes are taken out, because the loop above
    // has ruled out moving the target or a folder around it.
    for (const QUuid &id : moving)
        if (const BookmarkNode *node = findNodePtr(id, m_root);
            node && !fitsAt(*node, destinationDepth))
            return;

    // Moved nodes above the drop point in the destination list shift it up.
    int64_t adjusted = 0;
    // With A B C D, moving A and C to index 3 finds two moved nodes among the first three, so the
    // index becomes 1. Taking them out leaves B D, and inserting at 1 gives B A C D. An index of 0
    // or less means the front.
    if (atIndex > 0) {
        const auto scanEnd = std::min<std::size_t>(std::size_t(atIndex), destination->size());
        int64_t above = 0;
        for (std::size_t i = 0; i < scanEnd; ++i)
            if (std::find(moving.begin(), moving.end(), (*destination)[i].id()) != moving.end())
                ++above;
        adjusted = atIndex - above;
    }

    std::vector<BookmarkNode> taken;
    taken.reserve(count);
    // From here on the pointers found above are no longer used, as extraction erases from the same
    // vectors. A repeated id finds nothing the second time. If a folder comes before one of its
    // descendants in `ids`, the descendant stays inside it; in the reverse order it is taken out
    // first and becomes a sibling.
    for (const QUuid &id : moving)
        if (auto node = extractNode(id, m_root))
            taken.push_back(std::move(*node));

    if (!parentID) {
        // Limited to the size after extraction, so an index past the end appends. Adding k then
        // places each node behind the previous one and keeps their order.
        const auto base = std::min<int64_t>(adjusted, int64_t(m_root.size()));
        for (std::size_t k = 0; k < taken.size(); ++k) {
            const auto at = std::min<int64_t>(base + int64_t(k), int64_t(m_root.size()));
            m_root.insert(m_root.begin() + at, std::move(taken[k]));
        }
    } else {
        // Clamped here as well, so a huge index cannot overflow below.
        const auto *folder = findFolderPtr(*parentID, m_root);
        const auto base =
            std::min<int64_t>(adjusted, folder ? int64_t(folder->children.size()) : 0);
        for (std::size_t k = 0; k < taken.size(); ++k)
            insertNodeAt(std::move(taken[k]), m_root, *parentID, base + int64_t(k));
    }
    // One save and one signal for the whole group, however many nodes were moved.
    commit();
}

Timestamp BookmarkStore::cutoff(int64_t olderThanDays) const {
    const Timestamp now = m_clock.now();
    // Calendar days in the local zone: across a daylight-saving change a day is
    // 23 or 25 hours.
    constexpr int64_t dayMs = 86'400'000;
    int64_t spanMs = 0;
    // INT64_MIN cannot be negated, which addDays() below needs. Here and in the later checks, a
    // span that cannot be computed falls back to now as the cutoff.
    if (olderThanDays == INT64_MIN || __builtin_mul_overflow(olderThanDays, dayMs, &spanMs))
        return now;
    const auto nowMs = qint64(std::llround(now.unixSeconds() * 1000.0));
    const QDateTime shifted =
        QDateTime::fromMSecsSinceEpoch(nowMs, Qt::LocalTime).addDays(-olderThanDays);
    if (!shifted.isValid())
        return now;
    int64_t deltaMs = 0;
    if (__builtin_sub_overflow(shifted.toMSecsSinceEpoch(), nowMs, &deltaMs))
        return now;
    // Far outside its range the calendar answers nonsense instead of failing; a
    // zone moves a date by a day at most.
    int64_t offMs = 0;
    // deltaMs is negative for days in the past and spanMs positive, so their sum is only the clock
    // change. For 30 days with one lost hour it is -2,588,400,000 + 2,592,000,000 = 3,600,000 ms,
    // well within the two days allowed.
    if (__builtin_add_overflow(deltaMs, spanMs, &offMs) || std::llabs(offMs) > 2 * dayMs)
        return now;
    // Shifting the original reading, not converting the calendar result back, keeps the part of it
    // that is finer than a millisecond.
    return {now.secondsSince2001 + double(deltaMs) / 1000.0};
}

QList<BookmarkStore::CleanupCandidate>
BookmarkStore::staleCandidates(int64_t olderThanDays, int64_t fewerThanClicks) const {
    QList<CleanupCandidate> out;
    // The cutoff is computed once, before the walk, so all items are judged against the same
    // moment. Candidates come out in tree order.
    collectStaleCandidatesIn(m_root, QString(), cutoff(olderThanDays), fewerThanClicks, out);
    return out;
}

int64_t BookmarkStore::countStale(int64_t olderThanDays, int64_t fewerThanClicks) const {
    // Reads the clock anew, so the count can differ from an earlier staleCandidates() list if an
    // item crossed the cutoff in between.
    return countStaleIn(m_root, cutoff(olderThanDays), fewerThanClicks);
}
