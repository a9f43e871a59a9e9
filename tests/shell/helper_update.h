#pragma once

#include "TestFiles.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// Real files, zips, keys and processes for the update tests.
namespace UpdateFixtures {

// The program inside every test bundle, as the application is laid out.
inline constexpr const char *program = "bin/zurazirovevev";
// The file each test bundle's program appends its tag to when it is started.
inline constexpr const char *markerVariable = "UPDATE_TEST_MARKER";

struct RunResult {
    int exitCode = -1;
    QByteArray output;
};
RunResult run(const QString &program, const QStringList &arguments,
              const QString &workingFolder = {},
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

using TestFiles::readFile;
using TestFiles::writeFile;

// <parent>/<name>/bin/zurazirovevev appends `tag` to $UPDATE_TEST_MARKER;
// <parent>/<name>/VERSION holds `tag`.
bool makeBundle(const QString &parent, const QString &name, const QByteArray &tag);

// Zips `entries` (relative to `folder`) into `zipPath`, keeping symbolic links as links.
bool makeZip(const QString &folder, const QStringList &entries, const QString &zipPath);

// A release signing key made by scripts/sign-release in `folder`.
struct SigningKey {
    QString privateKeyPath;
    QByteArray publicKey; // base64, as the build setting holds it
};
std::optional<SigningKey> makeSigningKey(const QString &folder, const QString &name = "release");
// Signs with scripts/sign-release; the signature's bytes.
std::optional<QByteArray> sign(const SigningKey &key, const QString &zipPath);

} // namespace UpdateFixtures
