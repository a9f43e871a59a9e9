// What a Terminal run costs the main thread. The terminal is a stand-in that keeps
// running, as a real window does, so every run waits out the whole start check; that
// wait must not fall on the main thread. The iteration time is the main thread's
// share of a run: the call that starts it plus the turn that hands over its result
// (target: under 16 ms, one frame). Counters: click_ms is the call alone,
// longest_stall_ms the longest the event loop went without a turn while the run was
// under way, run_ms the whole run up to its result.

#include "core/CommandExecutor.h"
#include "platform/TerminalLauncher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

void BM_TerminalRunMainThreadShare(benchmark::State &state) {
    QTemporaryDir dir;
    const QString emulator = dir.filePath("x-terminal-emulator");
    {
        QFile script(emulator);
        if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\nexec sleep 3\n") < 0) {
            state.SkipWithError("cannot write the stand-in terminal");
            return;
        }
    }
    QFile::setPermissions(emulator, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    CommandExecutor::setBackends(nullptr,
                                 std::make_shared<TerminalLauncher>(dir.path(), QStringList{dir.path()}));
    const BookmarkItem item{.command = QStringLiteral("true"),
                            .actionType = BookmarkItem::ActionType::terminal};

    double clickMs = 0;
    double stallMs = 0;
    double runMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 lastTurn = 0;
        qint64 longest = 0;
        QTimer ticks;
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastTurn);
            lastTurn = now;
        });
        std::optional<ExecResult> result;
        qint64 handOverNs = 0;

        clock.start();
        CommandExecutor::execute(item, [&](ExecResult r) {
            QElapsedTimer turn;
            turn.start();
            result = std::move(r);
            handOverNs = turn.nsecsElapsed();
        });
        const qint64 clickNs = clock.nsecsElapsed();
        longest = lastTurn = clickNs;
        ticks.start();
        while (!result)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticks.stop();
        const qint64 runNs = clock.nsecsElapsed();
        if (result->exitCode != 0) {
            state.SkipWithError("the stand-in terminal did not start");
            break;
        }
        state.SetIterationTime(double(clickNs + handOverNs) / 1e9);
        clickMs += double(clickNs) / 1e6;
        stallMs = std::max(stallMs, double(longest) / 1e6);
        runMs += double(runNs) / 1e6;
    }
    CommandExecutor::setBackends(nullptr, nullptr);
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["click_ms"] = clickMs / n;
    state.counters["longest_stall_ms"] = stallMs;
    state.counters["run_ms"] = runMs / n;
}

} // namespace

BENCHMARK(BM_TerminalRunMainThreadShare)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
