// open [-a APPLICATION] TARGET
//
// Opens a file, folder or URL with the desktop's default handler (xdg-open), or with
// the application given: a desktop-entry id or path (launched through GIO), or an
// executable. The launched application is detached from this process and from its
// output streams, so a run that waits for our output ends as soon as the launch is
// done. A bad call, an application that cannot take the target, or one that fails at
// once exits non-zero with one line on standard error.

#include "DesktopEntry.h"
#include "GioLaunch.h"
#include "platform/ChildProcess.h"
#include "platform/DesktopEntryFile.h"
#include "platform/StartWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

// What kind of program the desktop lacks for the target.
QString handlerKind(const QString &target) {
    if (isUrl(target)) {
        const QUrl url(target, QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        if (scheme == u"http" || scheme == u"https")
            return QStringLiteral("web browser");
        if (!url.isLocalFile())
            return QStringLiteral("application");
        return QFileInfo(url.toLocalFile()).isDir() ? QStringLiteral("file manager")
                                                     : QStringLiteral("application");
    }
    return QFileInfo(target).isDir() ? QStringLiteral("file manager")
                                     : QStringLiteral("application");
}

// Why xdg-open gave up, by its documented exit codes, as what the user is missing.
QString xdgOpenFailure(const QString &target, int status) {
    switch (status) {
    case 1:
        return QStringLiteral("cannot open %1: it was not understood").arg(quoted(target));
    case 2:
        return QStringLiteral("cannot open %1: no such file or folder").arg(quoted(target));
    case 3:
        return QStringLiteral("no %1 is set up to open %2").arg(handlerKind(target), target);
    case 4:
        return QStringLiteral("cannot open %1: the %2 set up to open it failed")
            .arg(quoted(target), handlerKind(target));
    default:
        return QStringLiteral("cannot open %1: the desktop's opener ended with status %2")
            .arg(quoted(target))
            .arg(status);
    }
}

// A program that ends with a failure this soon did not open the target.
constexpr int kStartGraceMs = 1000;

// Reads and drops what a program still running writes to its error stream, in a
// process of its own that holds nothing else of ours (least of all our output,
// which the caller may be waiting on), so we can leave.
void drainInBackground(int fd) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = null >= 0 ? ::fork() : -1;
    if (pid == 0) {
        ::setsid();
        ::dup2(fd, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::syscall(SYS_close_range, 3u, ~0u, 0);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
        ::_exit(0);
    }
    if (null >= 0)
        ::close(null);
    ::close(fd);
}

// Waits up to the grace time for the started program. Nothing when it still runs or
// ended well; otherwise what it said, or how it ended.
std::optional<QString> watchStart(pid_t pid, int errorFd) {
    const StartWatch start = StartWatch::watch(pid, errorFd, kStartGraceMs);
    if (!start.ended || start.endedWell()) {
        if (start.errorFd >= 0)
            drainInBackground(start.errorFd);
        return std::nullopt;
    }
    if (start.errorFd >= 0)
        ::close(start.errorFd);
    const QString text = QString::fromLocal8Bit(start.said).simplified();
    if (!text.isEmpty())
        return text;
    if (WIFSIGNALED(start.status))
        return QStringLiteral("it ended with signal %1").arg(WTERMSIG(start.status));
    return QStringLiteral("it ended with status %1").arg(WEXITSTATUS(start.status));
}

QString failedAtOnce(const QString &appName, const std::optional<QString> &target,
                     const QString &why) {
    return target ? QStringLiteral("%1 failed to open %2: %3")
                        .arg(quoted(appName), quoted(*target), why)
                  : QStringLiteral("%1 failed: %2").arg(quoted(appName), why);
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
        return fail(xdgOpenFailure(target, process.exitCode()));
    return 0;
}

// An executable with the target as its argument, in a session of its own.
int launchProgram(const QString &executable, const std::optional<QString> &target,
                  const QString &appName) {
    QStringList arguments{executable};
    if (target)
        arguments << *target;
    int error[2] = {-1, -1};
    if (::pipe2(error, O_CLOEXEC) != 0)
        return fail(QStringLiteral("cannot start %1: %2")
                        .arg(quoted(appName), ChildProcess::errorText(errno)));
    pid_t pid = -1;
    const int rc =
        ChildProcess::spawn({.arguments = ChildProcess::toLocal8Bit(arguments),
                             .environment = ChildProcess::environmentWithToolFolder(QString()),
                             .standardError = error[1],
                             .nullInput = true,
                             .nullOutput = true,
                             .newSession = true},
                            &pid);
    ::close(error[1]);
    if (rc != 0) {
        ::close(error[0]);
        return fail(QStringLiteral("cannot start %1: %2")
                        .arg(quoted(appName), ChildProcess::errorText(rc)));
    }
    if (const std::optional<QString> why = watchStart(pid, error[0]))
        return fail(failedAtOnce(appName, target, *why));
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
            app.contains(u'/') ? std::optional<QString>(app) : DesktopEntryFile::findById(app);
        if (!entryPath)
            return fail(QStringLiteral("no application entry %1 was found").arg(quoted(app)));
    } else if (app.contains(u'/')) {
        const QFileInfo info(app);
        if (!info.isFile() || !info.isExecutable())
            return fail(QStringLiteral("%1 is not an application").arg(quoted(app)));
        executable = info.absoluteFilePath();
    } else if (auto byId = DesktopEntryFile::findById(app + QStringLiteral(".desktop"))) {
        entryPath = byId;
    } else {
        executable = QStandardPaths::findExecutable(app);
        if (executable.isEmpty())
            return fail(QStringLiteral("no application named %1 was found").arg(quoted(app)));
        // A program that has a desktop entry is what that entry says it can open.
        entryPath = DesktopEntries::findByProgram(app);
    }

    if (!entryPath)
        return launchProgram(executable, target, app);

    const auto entry = DesktopEntries::read(*entryPath);
    if (const QString *error = std::get_if<QString>(&entry))
        return fail(*error);
    const DesktopEntry &desktop = std::get<DesktopEntry>(entry);
    const QString name = desktop.name.isEmpty() ? app : desktop.name;
    // Our reading of the Exec line names the program, so a missing one is said plainly.
    const auto commandLine = DesktopEntries::commandLine(desktop, target, targetIsUrl);
    if (const QString *error = std::get_if<QString>(&commandLine))
        return fail(*error);
    const QString program = std::get<QStringList>(commandLine).first();
    if (!program.contains(u'/') && QStandardPaths::findExecutable(program).isEmpty())
        return fail(QStringLiteral("cannot start %1: %2 was not found").arg(quoted(app), program));

    const std::string path = QFile::encodeName(*entryPath).toStdString();
    const std::optional<GioLaunch::Entry> gio = GioLaunch::inspect(path);
    if (!gio)
        return fail(QStringLiteral("%1 is not a launchable application entry").arg(*entryPath));
    std::optional<std::string> uri;
    if (target) {
        // An entry that names no place for a target cannot be given one.
        const bool isFile = !targetIsUrl || QUrl(*target).isLocalFile();
        if (!gio->takesFiles && !gio->takesUris)
            return fail(QStringLiteral("%1 cannot open %2: its entry takes no file or URL")
                            .arg(quoted(name), quoted(*target)));
        if (!isFile && !gio->takesUris)
            return fail(QStringLiteral("%1 cannot open %2: its entry takes files, not URLs")
                            .arg(quoted(name), quoted(*target)));
        uri = (targetIsUrl ? *target : QUrl::fromLocalFile(*target).toString(QUrl::FullyEncoded))
                  .toStdString();
    }
    const GioLaunch::Launched launched = GioLaunch::launch(path, uri);
    if (!launched.error.empty())
        return fail(QStringLiteral("cannot start %1: %2")
                        .arg(quoted(name), QString::fromStdString(launched.error)));
    if (launched.pid > 0) {
        if (const std::optional<QString> why = watchStart(launched.pid, launched.errorFd))
            return fail(failedAtOnce(name, target, *why));
    } else if (launched.errorFd >= 0) {
        ::close(launched.errorFd);
    }
    return 0;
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
