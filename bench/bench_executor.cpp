// The whole cost of a silent run through CommandExecutor against the bare spawn of
// the same shell, and many silent runs at once.

#include "core/CommandExecutor.h"
#include "platform/CommandBackends.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <numeric>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

extern char **environ;

namespace {

void waitUntil(const std::function<bool()> &done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// What a minimal program does to run "/bin/zsh" "-lc" "true" and take its output: both
// streams on close-on-exec pipes, read to their end, then the exit status. False when
// it cannot start.
bool bareSpawnTrue() {
    static char shell[] = "/bin/zsh";
    static char flag[] = "-lc";
    static char command[] = "true";
    static char *argv[] = {shell, flag, command, nullptr};
    static std::vector<char> buffer(65536);
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, shell, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc == 0) {
        pollfd polled[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        int open = 2;
        while (open > 0 && ::poll(polled, 2, -1) >= 0)
            for (pollfd &p : polled)
                if (p.fd >= 0 && p.revents != 0) {
                    const ssize_t n = ::read(p.fd, buffer.data(), buffer.size());
                    if (n <= 0) {
                        p.fd = -1;
                        --open;
                    }
                }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(out[0]);
    ::close(err[0]);
    return rc == 0;
}

// The same through CommandExecutor, up to the completion on this (the main) thread;
// false when `true` failed.
bool executeTrue() {
    static const BookmarkItem item{.command = "true",
                                   .actionType = BookmarkItem::ActionType::shell};
    std::optional<ExecResult> result;
    CommandExecutor::execute(item, [&result](ExecResult r) { result = std::move(r); });
    waitUntil([&] { return result.has_value(); });
    return result->exitCode == 0;
}

void BM_BareSpawnTrue(benchmark::State &state) {
    for (auto _ : state)
        if (!bareSpawnTrue()) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
}

void BM_ExecuteTrue(benchmark::State &state) {
    for (auto _ : state)
        if (!executeTrue()) {
            state.SkipWithError("true failed");
            break;
        }
}

// Both in each iteration, in turns first, so a machine whose load changes during the run
// weighs on both alike; the ratio counters are the figures to watch (target: at most
// 1.05), ratio_median the one a few slow outliers do not move.
void BM_ExecuteVersusBare(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::duration<double, std::milli>;
    std::vector<double> bare;
    std::vector<double> executed;
    bool bareFirst = true;
    for (auto _ : state) {
        double times[2] = {};
        for (int k = 0; k < 2; ++k) {
            const bool runBare = (k == 0) == bareFirst;
            const auto t0 = Clock::now();
            if (!(runBare ? bareSpawnTrue() : executeTrue())) {
                state.SkipWithError(runBare ? "posix_spawn failed" : "true failed");
                return;
            }
            times[runBare ? 0 : 1] = Ms(Clock::now() - t0).count();
        }
        bare.push_back(times[0]);
        executed.push_back(times[1]);
        bareFirst = !bareFirst;
    }
    if (bare.empty())
        return;
    const auto sum = [](const std::vector<double> &v) { return std::accumulate(v.begin(), v.end(), 0.0); };
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double n = double(bare.size());
    state.counters["bare_ms"] = sum(bare) / n;
    state.counters["execute_ms"] = sum(executed) / n;
    state.counters["ratio"] = sum(executed) / sum(bare);
    state.counters["ratio_median"] = median(executed) / median(bare);
}

void BM_Concurrent100(benchmark::State &state) {
    constexpr int runs = 100;
    for (auto _ : state) {
        std::vector<std::optional<ExecResult>> results(runs);
        int finished = 0;
        for (int i = 0; i < runs; ++i)
            CommandExecutor::execute(BookmarkItem{.command = QString("echo run-%1").arg(i),
                                                  .actionType = BookmarkItem::ActionType::shell},
                                     [&results, &finished, i](ExecResult r) {
                                         results[i] = std::move(r);
                                         ++finished;
                                     });
        waitUntil([&] { return finished == runs; });
        for (int i = 0; i < runs; ++i)
            if (results[i]->output != QString("run-%1").arg(i)) {
                state.SkipWithError("a run got another run's output");
                return;
            }
    }
    state.counters["runs"] = runs;
}

} // namespace

BENCHMARK(BM_BareSpawnTrue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExecuteTrue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExecuteVersusBare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Concurrent100)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Platform::installCommandBackends();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
