#pragma once

// What the measurements against a floor share: the tree they are measured on, the
// report of each measurement against its floor, and the start of a run. Header-only,
// as every bench_*.cpp is a program of its own.
#include "core/BookmarkModel.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace BenchSupport {

// `items` bookmarks as a user's grown tree looks: folders of 20 to 60, about a third
// of them inside the folder before (down to three levels), commands with paths that
// need escaping, quoting and non-ASCII names, icons of many kinds, some counts.
inline BookmarkList makeTree(int items) {
    static const char *const icons[] = {
        "terminal",        "folder.fill", "globe",         "doc.text",      "star.fill",
        "gearshape",       "network",     "internaldrive", "bookmark.fill", "hammer",
        "cloud",           "server.rack", "cpu",           "photo",         "music.note",
        "desktopcomputer", "flame",       "bolt.fill",     "cart",          "book"};
    const auto command = [](int n) {
        switch (n % 5) {
        case 0:
            return QStringLiteral("cd '/home/user/Projects/Client Work/app-%1' && git status").arg(n);
        case 1:
            return QStringLiteral("open \"/home/user/Documents/Reports/Q%1 Übersicht.pdf\"").arg(n % 4 + 1);
        case 2:
            return QStringLiteral("ssh deploy@host%1.example.com 'tail -n 100 /var/log/app/%1.log'").arg(n);
        case 3:
            return QStringLiteral("open https://example.com/dashboards/%1?tab=metrics&range=7d").arg(n);
        default:
            return QStringLiteral("rsync -av ~/work/%1/ /mnt/backup/work/%1/ | tail -n 5").arg(n);
        }
    };
    BookmarkList root;
    std::vector<BookmarkList *> levels; // the newest folder's list at each depth
    int made = 0;
    int folderNo = 0;
    while (made < items) {
        ++folderNo;
        BookmarkFolder folder{.name = QStringLiteral("Folder %1 – Ordner").arg(folderNo),
                              .icon = QString::fromLatin1(icons[folderNo % 20])};
        const int size = 20 + (folderNo * 37) % 41;
        for (int i = 0; i < size && made < items; ++i, ++made)
            folder.children.push_back(BookmarkItem{
                .name = QStringLiteral("Bookmark %1 · %2").arg(made).arg(i % 7 ? "run" : "öffnen"),
                .icon = QString::fromLatin1(icons[(made * 7) % 20]),
                .command = command(made),
                .actionType = made % 4 ? BookmarkItem::ActionType::shell
                                       : BookmarkItem::ActionType::terminal,
                .clickCount = made % 9,
                .lastAccessedAt = made % 3 ? std::optional<Timestamp>(Timestamp(7.5e8 + made))
                                           : std::nullopt});
        // A third of the folders go inside the newest folder one level up.
        const std::size_t depth = folderNo % 3 == 0 ? std::min<std::size_t>(levels.size(), 3) : 0;
        BookmarkList &into = depth == 0 ? root : *levels[depth - 1];
        into.push_back(std::move(folder));
        levels.resize(depth + 1);
        levels[depth] = &into.back().folder()->children;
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
