#include "core/StoreFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

StoreFile::StoreFile(QString path, const Clock &clock) : m_path(std::move(path)), m_clock(clock) {}

namespace {

bool somethingAt(const QString &path) {
    // A dangling link is something too: it is kept, not written through.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

StoreFile::Contents StoreFile::read() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {somethingAt(m_path) ? State::unreadable : State::missing, {}};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {State::unreadable, {}};
    return {State::read, std::move(bytes)};
}

bool StoreFile::setAside() {
    if (!somethingAt(m_path))
        return true; // gone meanwhile: nothing left to keep
    const QString stamp =
        m_clock.now().toDateTime().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = m_path + QStringLiteral(".unreadable-") + stamp;
    // QFile::rename never replaces an existing file, so an earlier copy stays.
    for (int n = 1; n <= 100; ++n) {
        const QString target = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (somethingAt(target))
            continue;
        if (!QFile::rename(m_path, target))
            return false;
        m_setAsidePath = target;
        return true;
    }
    return false;
}

bool StoreFile::write(const QByteArray &bytes) {
    if (m_keepPending) {
        if (!setAside())
            return false;
        m_keepPending = false;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
