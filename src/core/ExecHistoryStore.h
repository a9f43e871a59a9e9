#pragma once

#include "core/ExecRecord.h"
#include "core/StoreFile.h"

#include <QObject>

// The run history: the newest 100 runs, newest first, kept in
// "exec_history.json" and rewritten whole after every change. Main thread only.
class ExecHistoryStore : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxRecords = 100;
    static constexpr qsizetype maxOutputBytes = 8192; // of UTF-8

    // Loads `filePath` at once; the clock stamps a set-aside unreadable file.
    ExecHistoryStore(const QString &filePath, const Clock &clock, QObject *parent = nullptr);

    // The application's history, in the data folder. Made on first use, which
    // must be on the main thread.
    static ExecHistoryStore &shared();
    static QString defaultPath();

    const ExecRecordList &records() const { return m_records; }
    const QString &filePath() const { return m_file.path(); }
    // Where unusable content found at load was moved to; empty if none was.
    const QString &setAsidePath() const { return m_file.setAsidePath(); }

    // Adds the record as the newest, its output capped, keeps the newest 100, saves.
    void add(ExecRecord record);
    void clear();

    // Output beyond maxOutputBytes is cut on a character boundary and marked
    // with "\n…(truncated)".
    static QString cappedOutput(const QString &output);

signals:
    // After every change, once the records are stored and saved.
    void recordsChanged();

private:
    void load();
    void saveAndAnnounce();

    StoreFile m_file;
    ExecRecordList m_records;
};
