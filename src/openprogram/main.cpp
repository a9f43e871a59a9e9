// open [-a APPLICATION] TARGET
//
// Opens a file, folder or URL with the desktop's default handler (xdg-open), or with
// the application given: a desktop-entry id or path, or an executable. The launched
// application is detached from this process and from its output streams, so a run
// that waits for our output ends as soon as the launch is done. A bad call or a failed
// launch exits non-zero with one line on standard error.

#include "DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace {

int fail(const QString &message, int code = 1) {
    std::fprintf(stderr, "open: %s\n", message.simplified().toLocal8Bit().constData());
    return code;
}

int usage() {
    return fail(QStringLiteral("usage: open [-a APPLICATION] TARGET"), 2);
}

// The bookmarks' URL test (a scheme, and a host or the file scheme), read tolerantly
// as a browser would, so a URL with a blank is not taken for a relative path.
bool isUrl(const QString &text) {
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return url.scheme().compare(u"file", Qt::CaseInsensitive) == 0 || !url.host().isEmpty();
}

QString quoted(const QString &text) {
    return u'\'' + text + u'\'';
}

// Why xdg-open gave up, by its documented exit codes.
QString xdgOpenFailure(int status) {
    switch (status) {
    case 1:
        return QStringLiteral("xdg-open did not accept it");
    case 2:
        return QStringLiteral("no such file or folder");
    case 3:
        return QStringLiteral("a program xdg-open needs was not found");
    case 4:
        return QStringLiteral("no application could open it");
    default:
        return QStringLiteral("xdg-open ended with status %1").arg(status);
    }
}

int openWithDefault(const QString &target) {
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty())
        return fail(QStringLiteral("xdg-open was not found (install xdg-utils)"));
    // xdg-open refuses arguments that look like options; a path stays the same path.
    const QString argument =
        !isUrl(target) && target.startsWith(u'-') ? QStringLiteral("./") + target : target;

    QProcess process;
    process.setProgram(xdgOpen);
    process.setArguments({argument});
    // Whatever xdg-open starts must not hold our caller's streams open.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return fail(QStringLiteral("cannot run xdg-open: %1").arg(process.errorString()));
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return fail(QStringLiteral("cannot open %1: xdg-open crashed").arg(quoted(target)));
    if (process.exitCode() != 0)
        return fail(QStringLiteral("cannot open %1: %2")
                        .arg(quoted(target), xdgOpenFailure(process.exitCode())));
    return 0;
}

int launchDetached(const QStringList &commandLine, const QString &workingDirectory,
                   const QString &appName) {
    QString program = commandLine.first();
    if (!program.contains(u'/')) {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            return fail(
                QStringLiteral("cannot start %1: %2 was not found").arg(quoted(appName), program));
        program = found;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(commandLine.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    if (!process.startDetached())
        return fail(
            QStringLiteral("cannot start %1: %2").arg(quoted(appName), process.errorString()));
    return 0;
}

int openWithApplication(const QString &app, const std::optional<QString> &rawTarget) {
    // The application may run in another folder: a relative path is made absolute.
    std::optional<QString> target = rawTarget;
    const bool targetIsUrl = target && isUrl(*target);
    if (target && !targetIsUrl)
        target = QFileInfo(*target).absoluteFilePath();

    std::optional<QString> entryPath;
    QString executable;
    if (app.endsWith(QStringLiteral(".desktop"))) {
        entryPath =
            app.contains(u'/') ? std::optional<QString>(app) : DesktopEntries::findById(app);
        if (!entryPath)
            return fail(QStringLiteral("no application entry %1 was found").arg(quoted(app)));
    } else if (app.contains(u'/')) {
        const QFileInfo info(app);
        if (!info.isFile() || !info.isExecutable())
            return fail(QStringLiteral("%1 is not an application").arg(quoted(app)));
        executable = info.absoluteFilePath();
    } else if (auto byId = DesktopEntries::findById(app + QStringLiteral(".desktop"))) {
        entryPath = byId;
    } else {
        executable = QStandardPaths::findExecutable(app);
        if (executable.isEmpty())
            return fail(QStringLiteral("no application named %1 was found").arg(quoted(app)));
    }

    if (!entryPath) {
        QStringList commandLine{executable};
        if (target)
            commandLine << *target;
        return launchDetached(commandLine, QString(), app);
    }

    const auto entry = DesktopEntries::read(*entryPath);
    if (const QString *error = std::get_if<QString>(&entry))
        return fail(*error);
    const DesktopEntry &desktop = std::get<DesktopEntry>(entry);
    const auto commandLine = DesktopEntries::commandLine(desktop, target, targetIsUrl);
    if (const QString *error = std::get_if<QString>(&commandLine))
        return fail(*error);
    return launchDetached(std::get<QStringList>(commandLine), desktop.workingDirectory,
                          desktop.name.isEmpty() ? app : desktop.name);
}

} // namespace

int main(int argc, char *argv[]) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCoreApplication application(argc, argv);

    // One word is always the target, even one that starts with a hyphen.
    if (args.size() == 1 && args[0] != u"-a")
        return args[0].isEmpty() ? usage() : openWithDefault(args[0]);
    if ((args.size() == 2 || args.size() == 3) && args[0] == u"-a" && !args[1].isEmpty()) {
        if (args.size() == 3 && args[2].isEmpty())
            return usage();
        return openWithApplication(args[1], args.size() == 3 ? std::optional<QString>(args[2])
                                                             : std::nullopt);
    }
    return usage();
}
