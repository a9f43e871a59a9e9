/*
 * Keeps the run history in memory and mirrors it to one JSON file. Construction loads the file;
 * add() and clear() change the list, then pass through saveAndAnnounce(), which rewrites the file
 * before signalling, so a listener finds the new list already in place.
 */
#include "core/ExecHistoryStore.h"

#include "core/AppPaths.h"

#include <QCoreApplication>
#include <QThread>

ExecHistoryStore::ExecHistoryStore(const QString &filePath, const Clock &clock, QObject *parent)
    : QObject(parent), m_file(filePath, clock) {
    load();
}

QString ExecHistoryStore::defaultPath() {
    return AppPaths::dataDirectory() + QStringLiteral("/exec_history.json");
}

ExecHistoryStore &ExecHistoryStore::shared() {
    static ExecHistoryStore *store = [] {
        auto *app = QCoreApplication::instance();
        Q_ASSERT_X(!app || QThread::currentThread() == app->thread(), "ExecHistoryStore::shared",
                   "first use must be on the main thread");
        auto *s = new ExecHistoryStore(defaultPath(), currentClock());
        // Where the assertion is compiled out, a store first made on another thread is still
        // handed to the application's thread.
        if (app && s->thread() != app->thread())
            s->moveToThread(app->thread());
        return s;
    }();
    return *store;
}

void ExecHistoryStore::load() {
    const auto contents = m_file.read();
    if (contents.state == StoreFile::State::missing)
        return;
    if (contents.state == StoreFile::State::read) {
        // Neither limit applies here: a file of 150 records loads whole.
        if (auto decoded = ExecRecordJson::decode(contents.bytes)) {
            m_records = std::move(*decoded.value);
            return;
        }
    }
    // Start empty, but keep what is there for the user before the first save.
    m_file.keepBeforeNextWrite();
}

QString ExecHistoryStore::cappedOutput(const QString &output) {
    QByteArray bytes = output.toUtf8();
    if (bytes.size() <= maxOutputBytes)
        return output;
    // Step back over continuation bytes, so no character is cut in half.
    qsizetype cut = maxOutputBytes;
    // More than 8192 bytes exist here, so index 8192 is valid. If a three-byte character starts at
    // 8191, the cut steps back to 8191 and drops it whole. The marker is added beyond the limit.
    while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return QString::fromUtf8(bytes) + QStringLiteral("\n…(truncated)");
}

void ExecHistoryStore::add(ExecRecord record) {
    record.output = cappedOutput(record.output);
    m_records.prepend(std::move(record));
    // Drops from the old end: 150 loaded records plus a new one shrink from 151 to 100.
    if (m_records.size() > maxRecords)
        m_records.resize(maxRecords);
    saveAndAnnounce();
}

void ExecHistoryStore::clear() {
    m_records.clear();
    saveAndAnnounce();
}

void ExecHistoryStore::saveAndAnnounce() {
    if (const auto bytes = ExecRecordJson::encode(m_records))
        m_file.write(*bytes);
    emit recordsChanged();
}
