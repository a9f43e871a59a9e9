// The whole cost of a silent run through CommandExecutor against the bare spawn of
// the same shell, and many silent runs at once.

#include "core/CommandExecutor.h"
#include "platform/CommandBackends.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

void waitUntil(const std::function<bool()> &done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One bare spawn of "/bin/zsh" "-lc" "true", waited for; false when it cannot start.
bool bareSpawnTrue() {
    static char shell[] = "/bin/zsh";
    static char flag[] = "-lc";
    static char command[] = "true";
    static char *argv[] = {shell, flag, command, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return true;
}

// The same through CommandExecutor, up to its completion; false when `true` failed.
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

// Both in each iteration, so a machine whose load changes during the run weighs on
// both alike; the ratio counter is the figure to watch (target: at most 1.1).
void BM_ExecuteVersusBare(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    Clock::duration bare{};
    Clock::duration executed{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!bareSpawnTrue()) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        const auto t1 = Clock::now();
        if (!executeTrue()) {
            state.SkipWithError("true failed");
            break;
        }
        const auto t2 = Clock::now();
        bare += t1 - t0;
        executed += t2 - t1;
    }
    const double n = double(state.iterations());
    using Ms = std::chrono::duration<double, std::milli>;
    state.counters["bare_ms"] = Ms(bare).count() / n;
    state.counters["execute_ms"] = Ms(executed).count() / n;
    state.counters["ratio"] = Ms(executed).count() / Ms(bare).count();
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
