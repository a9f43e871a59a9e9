/*
 * Writes and reads whole files for tests, with writeScript() building on writeFile().
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestFiles {

bool writeFile(const QString &path, const QByteArray &bytes, bool executable) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    // A short write counts as failure, though the partial file stays behind.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    if (executable)
        return file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
    return true;
}

// An empty result can mean an empty file or an unreadable one.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeScript(const QString &path, const QString &body) {
    return writeFile(path, ("#!/bin/sh\n" + body).toUtf8(), true);
}

} // namespace TestFiles
