#pragma once

#include "core/Timestamp.h"

#include <QByteArray>
#include <QString>

// One data file of a store, read whole and written whole and atomically (a
// reader never sees half a file, a crash leaves the old or the new content).
//
// Content that exists but could not be used (unreadable, or in no form the store
// knows) is never overwritten: the store marks it, and before the first write the
// file is renamed to "<name>.unreadable-<yyyyMMdd-HHmmss>" beside it. If that
// rename fails, the write is skipped and tried again with the next one.
class StoreFile {
public:
    enum class State {
        missing,    // no file (nor a link) at the path
        unreadable, // something is there but could not be read
        read,       // bytes holds the whole file
    };
    struct Contents {
        State state = State::missing;
        QByteArray bytes;
    };

    // The clock stamps the name of a file set aside.
    StoreFile(QString path, const Clock &clock);

    const QString &path() const { return m_path; }

    Contents read() const;

    // What is at the path now must be kept: set it aside before the next write.
    void keepBeforeNextWrite() { m_keepPending = true; }
    bool keepPending() const { return m_keepPending; }
    // Where the kept content went; empty until it has been set aside.
    const QString &setAsidePath() const { return m_setAsidePath; }

    // Sets kept content aside if needed, then replaces the file atomically.
    // False when nothing was written.
    bool write(const QByteArray &bytes);

private:
    bool setAside();

    QString m_path;
    const Clock &m_clock;
    bool m_keepPending = false;
    QString m_setAsidePath;
};
