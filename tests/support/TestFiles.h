#pragma once

#include <QByteArray>
#include <QString>

// Plain file access for tests, each call reporting whether it worked.
namespace TestFiles {

// Makes the missing folders, then writes `bytes`; `executable` adds the owner's
// execute permission.
bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false);
// The whole file, or nothing when it cannot be read.
QByteArray readFile(const QString &path);
// An executable script: a "#!/bin/sh" first line, then `body`.
bool writeScript(const QString &path, const QString &body);

} // namespace TestFiles
