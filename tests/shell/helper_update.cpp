/*
 * Makes the bundles, zips, keys and signatures for update tests by writing files and running real
 * programs. The zip and signing helpers go through run() and turn a failure into false or an empty
 * optional.
 */
#include "helper_update.h"

#include <QFile>
#include <QProcess>

namespace UpdateFixtures {

RunResult run(const QString &program, const QStringList &arguments, const QString &workingFolder,
              const QProcessEnvironment &environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    // A program that reads its input meets the end at once instead of waiting for the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program could not be started; the output then holds Qt's error text.
    if (!process.waitForFinished(60000))
        return {.exitCode = -1, .output = process.errorString().toUtf8()};
    RunResult result{.exitCode = process.exitCode(), .output = process.readAll()};
    // After a crash the exit code means nothing, so -1 replaces it.
    if (process.exitStatus() != QProcess::NormalExit)
        result.exitCode = -1;
    return result;
}

bool makeBundle(const QString &parent, const QString &name, const QByteArray &tag) {
    const QString root = parent + '/' + name;
    const QByteArray script =
        "#!/bin/sh\necho " + tag + " >> \"$" + QByteArray(markerVariable) + "\"\n";
    return writeFile(root + '/' + program, script, true) && writeFile(root + "/VERSION", tag);
}

bool makeZip(const QString &folder, const QStringList &entries, const QString &zipPath) {
    // zip adds to an existing archive, so entries of an earlier one would survive.
    QFile::remove(zipPath);
    return run("zip", QStringList{"-q", "-r", "-y", zipPath} + entries, folder).exitCode == 0;
}

static QString signRelease() {
    return QStringLiteral(TEST_SOURCE_DIR "/scripts/sign-release");
}

std::optional<SigningKey> makeSigningKey(const QString &folder, const QString &name) {
    const QString path = folder + '/' + name + ".pem";
    const RunResult result = run(signRelease(), {"genkey", path});
    if (result.exitCode != 0)
        return std::nullopt;
    // The whole output becomes the key, error output included, since run() merges both channels.
    return SigningKey{.privateKeyPath = path, .publicKey = result.output.trimmed()};
}

std::optional<QByteArray> sign(const SigningKey &key, const QString &zipPath) {
    if (run(signRelease(), {"sign", key.privateKeyPath, zipPath}).exitCode != 0)
        return std::nullopt;
    return readFile(zipPath + ".sig");
}

} // namespace UpdateFixtures
