/*
 * Runs a dbus-daemon out of a temporary folder and hands out connections to it. The constructor
 * does all the work in order: write the configuration, start the process, wait for the address it
 * prints. A step that fails sets m_error and leaves m_address empty, which is what isValid()
 * tests. connect() notes each connection name so that stop() can close them before it ends the
 * daemon.
 */
#include "PrivateBus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The socket lies in the bus's own folder, so several buses can run side by side. The policy lets
// any client own any name, which the test servers need to take well-known names.
QByteArray configFor(const QString &socketPath) {
    // No <servicedir>: a name nobody owns stays unowned instead of starting a
    // service installed on the machine.
    return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC "
                             "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:path=") +
           socketPath.toUtf8() +
           QByteArrayLiteral("</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n");
}

} // namespace

PrivateBus::PrivateBus() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon not found (package dbus-daemon)");
        return;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return;
    }
    const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(configFor(m_dir.filePath(QStringLiteral("socket")))) < 0) {
        m_error = QStringLiteral("cannot write ") + configPath;
        return;
    }
    // Closing flushes the buffered text; the daemon must find the file complete when it starts.
    config.close();

    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProgram(program);
    // With --nofork the daemon stays the direct child, so its process id, state and terminate()
    // apply to the daemon itself. The address goes to descriptor 1, the standard output read
    // below.
    m_daemon->setArguments({QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--config-file=") + configPath,
                            QStringLiteral("--print-address=1")});
    // The daemon's complaints (as root it cannot raise its file limit, say) go to a
    // log beside the socket, quoted in errorString() when it does not come up.
    const QString logPath = m_dir.filePath(QStringLiteral("daemon.log"));
    m_daemon->setStandardErrorFile(logPath);
    // A test that crashes runs no destructor: the daemon must still end with it.
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec. Linux ties the death signal to the thread that
    // started the child, so the bus must be created on a thread that outlives it.
    m_daemon->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl() ran, no signal will come; the changed parent id shows
        // this and the child leaves by itself.
        if (::getppid() != parent)
            ::_exit(1);
    });
    m_daemon->start(QIODevice::ReadOnly);
    if (!m_daemon->waitForStarted(5000)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon->errorString();
        return;
    }
    // The daemon prints its address once it listens.
    QDeadlineTimer deadline(10000);
    QByteArray out;
    // The line may arrive in pieces. The wait ends at a newline, after ten seconds or when the
    // daemon exits.
    while (!out.contains('\n') && !deadline.hasExpired() &&
           m_daemon->state() == QProcess::Running) {
        m_daemon->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += m_daemon->readAllStandardOutput();
    }
    const QString address = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    // Without the newline the address may be cut short, so it is refused even when some text came.
    if (!out.contains('\n') || address.isEmpty()) {
        // Ending the daemon first completes the log before it is read; stop() leaves the folder in
        // place.
        stop();
        QFile log(logPath);
        m_error = QStringLiteral("dbus-daemon printed no address");
        if (log.open(QIODevice::ReadOnly))
            m_error += QStringLiteral(": ") + QString::fromLocal8Bit(log.readAll()).trimmed();
        return;
    }
    m_address = address;
}

qint64 PrivateBus::daemonProcessId() const {
    return m_daemon ? m_daemon->processId() : 0;
}

PrivateBus::~PrivateBus() {
    stop();
}

QDBusConnection PrivateBus::connect(const QString &label) {
    static std::atomic<int> counter{0};
    // Qt keeps connection names per process and returns the existing connection for a name in use,
    // so the counter is shared by all buses. The third call with the label "client" gives
    // "private-bus-3-client".
    const QString name =
        QStringLiteral("private-bus-%1-%2").arg(++counter).arg(label.isEmpty() ? "c" : label);
    m_connectionNames << name;
    // An invalid address gives a connection that is not connected, which callers
    // can test with isConnected().
    return QDBusConnection::connectToBus(
        m_address.isEmpty() ? QStringLiteral("unix:path=/nonexistent") : m_address, name);
}

void PrivateBus::stop() {
    for (const QString &name : std::as_const(m_connectionNames))
        QDBusConnection::disconnectFromBus(name);
    m_connectionNames.clear();
    // m_daemon is null when the constructor gave up early or stop() already ran. The daemon gets
    // five seconds to end on SIGTERM before it is killed.
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(5000)) {
            m_daemon->kill();
            m_daemon->waitForFinished(5000);
        }
    }
    m_daemon.reset();
    // From here isValid() is false and connect() returns connections that are not connected.
    m_address.clear();
}
