/*
 * Finds the bundle to replace and the bundle to replace it with, and writes the bash script that
 * swaps them. The two searches read paths or folders and change nothing; build() only returns
 * text, so nothing on disk moves until the script is run. Both searches share one test for what
 * counts as a bundle name.
 */
#include "shell/InstallScript.h"

#include "core/ShellQuote.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace InstallScript {

static bool isBundleName(const QString &name) {
    // The length test refuses a bare ".app": "a.app" has 5 characters and passes. Case matters, so
    // "a.APP" fails.
    return name.size() > 4 && name.endsWith(QLatin1String(".app"));
}

std::optional<QString> runningBundle(const QString &executablePath) {
    if (executablePath.isEmpty())
        return std::nullopt;
    // Path text only: the walk needs no folder to exist.
    QString path = QDir::cleanPath(QFileInfo(executablePath).absoluteFilePath());
    // Climbs one folder at a time: "/opt/A.app/bin/a" gives "/opt/A.app/bin", then "/opt/A.app",
    // which is returned. The innermost bundle wins when they are nested. The root is its own
    // parent, which ends the walk.
    while (true) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return std::nullopt;
        path = parent;
        if (isBundleName(QFileInfo(path).fileName()))
            return path;
    }
}

std::optional<QString> newBundle(const QString &folder) {
    QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Plain code-point order, the same on every machine and locale.
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    for (const QFileInfo &entry : entries) {
        // isDir() follows links, so a link to a folder has to be turned away by its own test.
        if (entry.isSymLink() || !entry.isDir())
            continue;
        if (isBundleName(entry.fileName()))
            return entry.absoluteFilePath();
    }
    return std::nullopt;
}

QString build(const Plan &p) {
    const QString C = shellQuote(p.current);
    const QString N = shellQuote(p.newBundle);
    const QString S = shellQuote(p.staging);
    const QString B = shellQuote(p.backup);
    const QString launchTail = QStringLiteral(" >/dev/null 2>&1 </dev/null &");
    // The program is started by its path inside C, which holds the new bundle after a swap and the
    // old one after a step back.
    const QString launch = shellQuote(p.current + QLatin1Char('/') + p.executable);

    // S and B are cleared first because cp -R and mv would put their source inside a folder that
    // already exists. swapped turns to yes only once the new bundle is in place; otherwise B is
    // kept, as it may be the last copy of the old one. The launch runs in the background, so the
    // clean-up goes on at once. The script deletes itself before rmdir, which removes only an
    // empty folder.
    QStringList lines{
        QStringLiteral("#!/bin/bash"),
        QStringLiteral("sleep %1").arg(p.delaySeconds),
        QStringLiteral("swapped=no"),
        QStringLiteral("rm -rf ") + S + QLatin1Char(' ') + B,
        // The running bundle is touched only once a complete copy sits beside it.
        QStringLiteral("if cp -R ") + N + QLatin1Char(' ') + S + QStringLiteral("; then"),
        QStringLiteral("  if [ -e ") + C + QStringLiteral(" ] || [ -L ") + C +
            QStringLiteral(" ]; then"),
        QStringLiteral("    if mv ") + C + QLatin1Char(' ') + B + QStringLiteral("; then"),
        QStringLiteral("      if mv ") + S + QLatin1Char(' ') + C + QStringLiteral("; then"),
        QStringLiteral("        swapped=yes"),
        QStringLiteral("      else"),
        QStringLiteral("        mv ") + B + QLatin1Char(' ') + C,
        QStringLiteral("      fi"),
        QStringLiteral("    fi"),
        QStringLiteral("  elif mv ") + S + QLatin1Char(' ') + C + QStringLiteral("; then"),
        QStringLiteral("    swapped=yes"),
        QStringLiteral("  fi"),
        QStringLiteral("fi"),
        QStringLiteral("rm -rf ") + S,
        QStringLiteral("if [ \"$swapped\" = yes ]; then"),
        QStringLiteral("  rm -rf ") + B,
        QStringLiteral("fi"),
        launch + launchTail,
        QStringLiteral("rm -rf ") + shellQuote(p.extracted),
        QStringLiteral("rm -f ") + shellQuote(p.zip),
        QStringLiteral("rm -f \"$0\""),
        QStringLiteral("rmdir ") + shellQuote(p.workFolder) + QStringLiteral(" 2>/dev/null"),
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace InstallScript
