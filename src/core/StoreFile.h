#pragma once

#include "core/Timestamp.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// One data file of a store, read whole and written whole and atomically (a
// reader never sees half a file, a crash leaves the old or the new content).
//
// Only a regular file of at most maxFileBytes is read; anything else at the path
// (a folder, a pipe, a device, a file too large for any real content) counts as
// unreadable, and reading it never blocks.
//
// Content that exists but could not be used (unreadable, or in no form the store
// knows) is never overwritten: the store marks it, and before the first write the
// file is renamed to "<name>.unreadable-<yyyyMMdd-HHmmss>" beside it. If that
// rename fails, the write is skipped and tried again with the next one.
//
// A write replaces only a regular file (or creates one where nothing is): when the
// path, or the end of its links, is anything else, it is refused and nothing is
// written, whatever failed before it.
//
// A write is all or nothing: every byte is written and flushed to the disk before
// the new file replaces the old one, so a full disk or a write error leaves the
// old file exactly as it was.
class StoreFile {
public:
    enum class State {
        missing,    // no file (nor a link) at the path
        unreadable, // something is there but could not be read
        read,       // bytes holds the whole file
    };
    // Which file a path led to, and as it was: a save puts a new file in place
    // (another inode), an edit in place changes its size or times.
    struct Identity {
        qint64 device = 0;
        qint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;

        bool operator==(const Identity &) const = default;
    };
    struct Contents {
        State state = State::missing;
        QByteArray bytes;
        // Of the file opened, taken before its bytes were read; none when nothing
        // could be opened.
        std::optional<Identity> identity;
    };

    // Far above any real tree or history; a larger file is not read at all.
    static constexpr qint64 maxFileBytes = qint64(256) * 1024 * 1024;

    // The clock stamps the name of a file set aside.
    StoreFile(QString path, const Clock &clock);

    const QString &path() const { return m_path; }

    Contents read() const;
    // Of what the path leads to now (through its links); none when nothing is there
    // or it cannot be looked at.
    std::optional<Identity> identity() const;

    // What is at the path now must be kept: set it aside before the next write.
    void keepBeforeNextWrite() { m_keepPending = true; }
    bool keepPending() const { return m_keepPending; }
    // Where the kept content went; empty until it has been set aside.
    const QString &setAsidePath() const { return m_setAsidePath; }

    // Sets kept content aside if needed, then replaces the file atomically.
    // False when nothing was written; the old file is then untouched.
    bool write(const QByteArray &bytes);

    // For tests that cannot fill a real disk: called with the bytes of each write
    // instead of writing them to the temporary file, it returns how many it took
    // (fewer than given, or -1, is a failed write). Empty: the real write.
    using WriteHook = std::function<qint64(const char *data, qint64 size)>;
    static void setWriteHookForTesting(WriteHook hook);
    // Likewise for the step that brings the written data to the disk: called in its
    // place, it returns whether the data got there. Empty: the real sync.
    using SyncHook = std::function<bool()>;
    static void setSyncHookForTesting(SyncHook hook);

private:
    bool setAside();

    QString m_path;
    const Clock &m_clock;
    bool m_keepPending = false;
    QString m_setAsidePath;
};
