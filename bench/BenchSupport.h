#pragma once

// What the measurements against a floor share: the tree they are measured on, the
// report of each measurement against its floor, and the start of a run. Header-only,
// as every bench_*.cpp is a program of its own.
#include "core/BookmarkModel.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace BenchSupport {

// `items` bookmarks in folders of 50, every tenth folder inside the one before.
inline BookmarkList makeTree(int items) {
    BookmarkList root;
    int made = 0;
    int folderNo = 0;
    while (made < items) {
        BookmarkFolder folder{.name = QStringLiteral("Folder %1").arg(++folderNo)};
        for (int i = 0; i < 50 && made < items; ++i, ++made)
            folder.children.push_back(BookmarkItem{
                .name = QStringLiteral("Bookmark %1").arg(made),
                .icon = made % 3 ? QStringLiteral("terminal") : QStringLiteral("bookmark.fill"),
                .command = QStringLiteral("echo %1 && date").arg(made)});
        if (folderNo % 10 == 0 && !root.empty() && root.back().isFolder())
            root.back().folder()->children.push_back(std::move(folder));
        else
            root.push_back(std::move(folder));
    }
    return root;
}

// Widgets are measured without a display unless the caller names one.
inline void useOffscreenUnlessSet() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Prints each measurement against its floor once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Pairs of (measurement, floor) by benchmark name.
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    explicit RatioReporter(Pairs pairs) : m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime(); // in the run's unit
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto &[name, floorName] : m_pairs) {
            const auto it = m_times.find(name);
            const auto floor = m_times.find(floorName);
            if (it != m_times.end() && floor != m_times.end() && floor->second > 0)
                printRatio(name, it->second, floorName, floor->second);
        }
    }

protected:
    virtual void printRatio(const std::string &name, double time, const std::string &floorName,
                            double floorTime) {
        std::printf("%s: %.2fx %s (target 2x)\n", name.c_str(), time / floorTime,
                    floorName.c_str());
    }

private:
    Pairs m_pairs;
    std::map<std::string, double> m_times;
};

// Runs the benchmarks the command line names, reported by `reporter`. Call it once the
// application object exists, which takes its own arguments first.
inline int runBenchmarks(int &argc, char **argv, benchmark::BenchmarkReporter &reporter) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace BenchSupport
