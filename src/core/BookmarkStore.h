#pragma once

#include "core/BookmarkModel.h"
#include "core/StoreFile.h"

#include <QList>
#include <QObject>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>

// The one owner of the bookmark tree. Holds the whole tree in memory, loads it
// from "bookmarks.json" when made, and rewrites the whole file after every edit.
// Nothing else changes the tree. Main thread only.
//
// Parent and folder ids are optional; none means the top level. Any id, the
// all-zero one included, names the node that has it.
//
// No edit makes the tree nest deeper than maxTreeDepth: one that would (a
// folder moved, inserted or updated below the deepest level) changes nothing,
// announces nothing and saves nothing.
//
// Saving in the background (the application's store) writes on a thread of its
// own, so an edit never waits for the disk: each edit hands over a copy of the new
// tree, the writer always writes the newest one it holds, one at a time and in
// order, each all or nothing; a save that fails is tried again with the next
// edit's tree. Destroying the store, or the application quitting, waits for the
// last save to finish.
class BookmarkStore : public QObject {
    Q_OBJECT
public:
    enum class Saving {
        immediate,  // every edit returns once its tree is on disk
        background, // every edit returns at once; the writer thread saves it
    };

    // An item chosen by the cleanup rule.
    struct CleanupCandidate {
        QUuid id;
        QString name;
        QString path; // enclosing folder names from the top, then the name, joined by " / "
        int64_t clickCount = 0;
        std::optional<Timestamp> lastAccessedAt;

        bool operator==(const CleanupCandidate &) const = default;
    };

    // Looks up the default tree's names; L() in the application.
    using TextLookup = std::function<QString(const char *key)>;

    // Loads `filePath` at once. The clock gives the times of clicks, of converted
    // and default items, and the cleanup rule's "now".
    BookmarkStore(const QString &filePath, const Clock &clock, TextLookup lookup = {},
                  QObject *parent = nullptr, Saving saving = Saving::immediate);
    ~BookmarkStore() override;

    // The application's store, on "bookmarks.json" in the data folder. Made on
    // first use, which must be on the main thread.
    static BookmarkStore &shared();
    static QString defaultPath();
    // Starts reading and decoding the file at `path` on a thread of its own; the
    // store made next on that path takes the result instead of reading it again,
    // unless the file there is no longer the one read (replaced, changed, removed).
    // The application calls it first thing, so the rest of its start-up goes on
    // while a large file is read.
    static void preload(const QString &path);

    const BookmarkList &root() const { return m_root; }
    // The same tree, for a reader that holds on to it and reads it in later turns (a
    // menu filling a folder when it opens): it stays alive while held, and every
    // edit changes it in place before rootChanged is sent. No copy is made.
    std::shared_ptr<const BookmarkList> sharedRoot() const { return m_shared; }
    const QString &filePath() const { return m_file.path(); }
    // Returns once every save asked for so far has been written, or has failed.
    void waitForSaves();
    // Whether the newest tree handed to the disk is there (false after a failed
    // save, until a later one succeeds).
    bool lastSaveSucceeded();

    // Appends the node to the folder with that id, or to the top level when no
    // folder has it (an item's id included).
    void insert(BookmarkNode node, const std::optional<QUuid> &intoFolderID = std::nullopt);
    // Inserts the node right after the sibling `id` in the parent's list, or at the
    // list's end when the sibling is not there. Does nothing at all (no signal, no
    // save) when the parent is given but is missing or an item.
    void insertAfter(const QUuid &id, BookmarkNode node,
                     const std::optional<QUuid> &inParentID = std::nullopt);
    // Replaces the node with the same id whole, a folder with the children given.
    void update(BookmarkNode node);
    // Removes the node with that id and everything inside it.
    void remove(const QUuid &id);
    // Counts one run of the item: click count up by one (it stops at the largest
    // value), last access now. Folders are left alone.
    void recordClick(const QUuid &id);
    int64_t totalItemCount() const;

    // Moves the nodes, in the order of `ids`, to consecutive places in the
    // parent's list starting at `atIndex`, a position in that list before the move.
    // A target that is missing, an item, one of the moved nodes or inside one of
    // them changes nothing and saves nothing.
    void moveMultiple(const QList<QUuid> &ids, const std::optional<QUuid> &toParentID,
                      int64_t atIndex);
    void moveMultiple(const std::vector<QUuid> &ids, const std::optional<QUuid> &toParentID,
                      int64_t atIndex);
    void moveMultiple(std::initializer_list<QUuid> ids, const std::optional<QUuid> &toParentID,
                      int64_t atIndex);

    // Items not opened within the last `olderThanDays` calendar days (or never) and
    // run fewer than `fewerThanClicks` times, in tree order. Read only.
    QList<CleanupCandidate> staleCandidates(int64_t olderThanDays, int64_t fewerThanClicks) const;
    int64_t countStale(int64_t olderThanDays, int64_t fewerThanClicks) const;

    // Where unusable content found at load was moved to; empty if none was.
    QString setAsidePath() const;

signals:
    // After every edit, once the new tree is stored and its save done (immediate)
    // or handed to the writer (background).
    void rootChanged();

private:
    class BackgroundWriter;

    void load();
    bool save();
    bool write(const BookmarkList &root); // encode and write; under m_fileMutex
    void commit();                        // save, then announce
    BookmarkList defaultTree() const;
    void moveMultiple(const QUuid *ids, std::size_t count, const std::optional<QUuid> &toParentID,
                      int64_t atIndex);
    Timestamp cutoff(int64_t olderThanDays) const;

    StoreFile m_file; // the writer thread's while it runs; m_fileMutex guards it
    mutable std::mutex m_fileMutex;
    bool m_lastSaveSucceeded = true; // under m_fileMutex
    std::unique_ptr<BackgroundWriter> m_writer;
    const Clock &m_clock;
    TextLookup m_lookup;
    std::shared_ptr<BookmarkList> m_shared = std::make_shared<BookmarkList>();
    BookmarkList &m_root = *m_shared;
    qsizetype m_lastSize = 0; // of the file, to size the next text
};
