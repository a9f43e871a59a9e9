#include "platform/PosixProcessRunner.h"

#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Outcome = SilentProcessRunner::Outcome;
using Finished = SilentProcessRunner::Finished;

void closeAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

int32_t statusOf(int raw) {
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return WTERMSIG(raw);
    return 1;
}

// One shell under way: its two pipes and, once they have ended before the shell has,
// a descriptor that becomes readable when it ends.
struct Run {
    pid_t pid = -1;
    int pidFd = -1;
    int fds[2] = {-1, -1};
    // The last pipe to end stays open until the run has been reported, which then
    // waits for no more than the exit status.
    bool ended[2] = {false, false};
    bool exited = false;
    bool touched = false; // had an event in the serving thread's current turn
    Outcome outcome;
    Finished finished;
};

// An event names its run and which of the run's descriptors it is for (0 and 1 the
// pipes, 2 the shell's end) in its data: a run's address leaves the two low bits free.
// The wake-up descriptor has no run.
constexpr int exitSlot = 2;

uint64_t tagOf(Run *run, int which) {
    return uint64_t(reinterpret_cast<uintptr_t>(run)) | uint64_t(which);
}

Run *runOf(uint64_t tag) {
    return reinterpret_cast<Run *>(uintptr_t(tag & ~uint64_t(3)));
}

int slotOf(uint64_t tag) {
    return int(tag & 3);
}

// The one thread that serves every silent run. It waits on an epoll set to which the
// caller's thread adds a run's pipes directly, so starting a run never wakes it: it
// wakes when a shell writes or ends. Everything of a run is the caller's until the
// shell has started, then this thread's; the mutex orders the hand-over.
class RunService {
public:
    static RunService &instance() {
        static RunService service;
        return service;
    }

    ~RunService() { shutDown(); }

    enum class Added { served, stopped, failed };

    // Before the spawn, while our process still holds the write ends, so no event
    // comes yet: the caller's work between the spawn and its return, which shares a
    // processor with the starting shell, stays as short as it can be. The run is taken
    // only when served.
    Added add(const std::shared_ptr<Run> &run) {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return Added::stopped;
        if (!m_thread.joinable() && !startServing())
            return Added::failed;
        if (!watch(*run, 0))
            return Added::failed;
        if (!watch(*run, 1)) {
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, run->fds[0], nullptr);
            return Added::failed;
        }
        m_runs.emplace(run.get(), run);
        return Added::served;
    }

    // The shell has started; called before the write ends close, and from then on the
    // run is this thread's.
    void started(Run &run, pid_t pid) {
        std::lock_guard lock(m_mutex);
        run.pid = pid;
    }

    // The shell did not start: the run goes, with its read ends. Called while the
    // write ends are still open, so no event can name it.
    void drop(Run &run) {
        std::lock_guard lock(m_mutex);
        for (int &fd : run.fds)
            if (fd >= 0) {
                if (!m_stopped)
                    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
                ::close(fd);
                fd = -1;
            }
        m_runs.erase(&run);
    }

    void shutDown() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            if (m_thread.joinable()) {
                const uint64_t one = 1;
                [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
            }
        }
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    // With the mutex held.
    bool startServing() {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event wake{.events = EPOLLIN, .data = {.u64 = 0}};
        if (m_epoll >= 0 && m_wake >= 0 &&
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake) == 0) {
            try {
                m_thread = std::thread([this] { serve(); });
                return true;
            } catch (const std::system_error &) {
            }
        }
        closeAll({m_epoll, m_wake});
        m_epoll = m_wake = -1;
        return false;
    }

    bool watch(Run &run, int which) {
        const int fd = which == exitSlot ? run.pidFd : run.fds[which];
        epoll_event event{.events = EPOLLIN, .data = {.u64 = tagOf(&run, which)}};
        return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
    }

    // Explicitly, before the close: a shell being spawned at that moment may still
    // hold a copy of the descriptor, which would keep it in the set, naming a run that
    // is gone.
    void release(int &fd) {
        if (fd < 0)
            return;
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        fd = -1;
    }

    void serve() {
        epoll_event events[64];
        std::vector<Run *> touched;
        std::vector<char> buffer(65536);
        for (;;) {
            const int count = ::epoll_wait(m_epoll, events, int(std::size(events)), -1);
            if (count < 0)
                continue; // EINTR
            {
                // Also orders this turn after the hand-overs of the runs it saw.
                std::lock_guard lock(m_mutex);
                if (m_stopped) {
                    // The shells go on; their results are no longer wanted.
                    for (const auto &[key, run] : m_runs)
                        for (int *fd : {&run->fds[0], &run->fds[1], &run->pidFd})
                            if (*fd >= 0) {
                                ::close(*fd);
                                *fd = -1;
                            }
                    m_runs.clear();
                    closeAll({m_epoll, m_wake});
                    return;
                }
            }

            for (int k = 0; k < count; ++k) {
                Run *run = runOf(events[k].data.u64);
                if (!run)
                    continue; // the wake-up, which only stopping uses
                const int which = slotOf(events[k].data.u64);
                // A descriptor released earlier in this turn may still have an event here.
                if (which == exitSlot) {
                    if (run->pidFd >= 0)
                        reap(*run, WNOHANG);
                } else if (run->fds[which] >= 0 && !run->ended[which]) {
                    read(*run, which, events[k].events, buffer);
                }
                if (!run->touched) {
                    run->touched = true;
                    touched.push_back(run);
                }
            }

            // Runs end only after every event of the turn is handled, so none names one
            // that is gone.
            for (Run *run : touched) {
                run->touched = false;
                if (!run->ended[0] || !run->ended[1])
                    continue;
                // The shell has almost always ended by the time its pipes close: reaping
                // it now saves a descriptor and a turn.
                if (!run->exited)
                    reap(*run, WNOHANG);
                if (!run->exited && run->pidFd < 0) {
                    // It closed them and lives on: wait for its end without holding up
                    // the other runs where the kernel can tell us, here where it cannot.
                    release(run->fds[0]);
                    release(run->fds[1]);
                    run->pidFd = ChildProcess::openPidFd(run->pid);
                    if (run->pidFd >= 0 && !watch(*run, exitSlot)) {
                        ::close(run->pidFd);
                        run->pidFd = -1;
                    }
                    if (run->pidFd < 0)
                        reap(*run, 0);
                }
                if (run->exited)
                    finish(run);
            }
            touched.clear();
        }
    }

    void finish(Run *run) {
        std::shared_ptr<Run> owned;
        {
            std::lock_guard lock(m_mutex);
            auto node = m_runs.extract(run);
            owned = std::move(node.mapped());
        }
        Finished finished = std::move(owned->finished);
        finished(std::move(owned->outcome));
        release(owned->fds[0]);
        release(owned->fds[1]);
    }

    void read(Run &run, int which, uint32_t events, std::vector<char> &buffer) {
        // An empty pipe without writers reports only the hang-up: its end, without a read.
        const ssize_t n = (events & EPOLLIN) == 0
                              ? 0
                              : ::read(run.fds[which], buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            run.ended[which] = true;
            if (!run.ended[1 - which])
                release(run.fds[which]); // or its hang-up would be reported again and again
            return;
        }
        QByteArray &sink = which == 0 ? run.outcome.standardOutput : run.outcome.standardError;
        bool &truncated =
            which == 0 ? run.outcome.standardOutputTruncated : run.outcome.standardErrorTruncated;
        const std::size_t room =
            PosixProcessRunner::outputLimitBytes - std::size_t(sink.size());
        const std::size_t kept = std::min(room, std::size_t(n));
        if (kept > 0)
            sink.append(buffer.data(), qsizetype(kept));
        if (kept < std::size_t(n))
            truncated = true;
    }

    void reap(Run &run, int options) {
        int raw = 0;
        pid_t reaped;
        do {
            reaped = ::waitpid(run.pid, &raw, options);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == 0)
            return; // not yet
        run.exited = true;
        run.outcome.status = reaped < 0 ? 1 : statusOf(raw);
        release(run.pidFd);
    }

    std::mutex m_mutex;
    std::unordered_map<Run *, std::shared_ptr<Run>> m_runs;
    bool m_stopped = false;
    int m_epoll = -1;
    int m_wake = -1;
    std::thread m_thread;
};

} // namespace

PosixProcessRunner::PosixProcessRunner(QString toolFolder, QString shellPath)
    : m_toolFolder(std::move(toolFolder)), m_shellPath(std::move(shellPath)) {
    // When the event loop ends, the application is on its way out: the serving thread
    // must be gone before anything it reports to is.
    static std::once_flag hooked;
    if (QCoreApplication *app = QCoreApplication::instance())
        std::call_once(hooked, [app] {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             &PosixProcessRunner::shutDown);
            qAddPostRoutine(&PosixProcessRunner::shutDown);
        });
}

void PosixProcessRunner::shutDown() {
    RunService::instance().shutDown();
}

// The shell starts on the calling thread: the spawn returns once it has been exec'd, a
// fraction of a millisecond, and saves the run a hand-over before it starts.
void PosixProcessRunner::run(const QString &command, Finished finished) {
    ChildProcess::SpawnRequest request{
        .arguments = {QFile::encodeName(m_shellPath).toStdString(), "-lc",
                      command.toUtf8().toStdString()},
        .environment = ChildProcess::environmentWithToolFolder(m_toolFolder),
    };
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) {
        finished(Outcome{.launchError = ChildProcess::errorText(errno)});
        return;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int e = errno;
        closeAll({out[0], out[1]});
        finished(Outcome{.launchError = ChildProcess::errorText(e)});
        return;
    }
    request.standardOutput = out[1];
    request.standardError = err[1];

    auto run = std::make_shared<Run>();
    run->fds[0] = out[0];
    run->fds[1] = err[0];
    run->finished = std::move(finished);
    RunService &service = RunService::instance();
    const RunService::Added added = service.add(run);
    if (added == RunService::Added::failed) {
        closeAll({out[0], out[1], err[0], err[1]});
        run->finished(Outcome{.launchError = ChildProcess::errorText(EAGAIN)});
        return;
    }

    pid_t pid = -1;
    const int rc = ChildProcess::spawn(request, &pid);
    if (rc == 0 && added == RunService::Added::served) {
        service.started(*run, pid);
        // Only the child may hold the write ends, or the reads would never reach the end.
        closeAll({out[1], err[1]});
        return;
    }
    if (added == RunService::Added::served)
        service.drop(*run);
    else
        closeAll({out[0], err[0]}); // the event loop has ended: the shell runs on, unwatched
    closeAll({out[1], err[1]});
    if (rc != 0)
        run->finished(Outcome{.launchError = ChildProcess::errorText(rc)});
}
