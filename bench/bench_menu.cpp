// Building the status menu against the floor of a bare menu holding the same number
// of plain entries, measured in the same run.
#include "core/Localization.h"
#include "core/Preferences.h"
#include "shell/StatusMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// `items` bookmarks in folders of 50, with a few folders holding folders.
BookmarkList makeTree(int items) {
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

int countActions(const QMenu &menu) {
    int n = 0;
    for (const QAction *a : menu.actions()) {
        ++n;
        if (a->menu())
            n += countActions(*a->menu());
    }
    return n;
}

struct NullTarget : StatusMenuTarget {
    void executeItem(const BookmarkItem &) override {}
    void openUpdatePage() override {}
    void openManagement() override {}
    void openSettings() override {}
    void openFeedback() override {}
    void terminate() override {}
};

struct Texts {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath("prefs.conf")};
    LocalizationManager manager{prefs, {"en-US"}};
};

Texts &texts() {
    static Texts t;
    return t;
}

const BookmarkList &tree(int items) {
    static std::map<int, BookmarkList> trees;
    auto it = trees.find(items);
    if (it == trees.end())
        it = trees.emplace(items, makeTree(items)).first;
    return it->second;
}

int actionsFor(int items) {
    NullTarget target;
    QMenu menu;
    StatusMenuBuilder(texts().manager, target).build(menu, tree(items), std::nullopt);
    return countActions(menu);
}

// A fresh menu built and destroyed, as the first build and the process end do.
void BM_StatusMenu(benchmark::State &state) {
    const BookmarkList &root = tree(int(state.range(0)));
    NullTarget target;
    for (auto _ : state) {
        auto menu = std::make_unique<QMenu>();
        StatusMenuBuilder(texts().manager, target).build(*menu, root, std::nullopt);
        benchmark::DoNotOptimize(menu.get());
    }
    state.counters["actions"] = actionsFor(int(state.range(0)));
}

// What every later change costs: empty the menu, build it again, let the old
// submenus go.
void BM_StatusMenuRebuild(benchmark::State &state) {
    const BookmarkList &root = tree(int(state.range(0)));
    NullTarget target;
    QMenu menu;
    for (auto _ : state) {
        StatusMenuBuilder::clear(menu);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StatusMenuBuilder(texts().manager, target).build(menu, root, std::nullopt);
    }
    state.counters["actions"] = actionsFor(int(state.range(0)));
}

// The floor: a bare menu with as many plain entries, built and destroyed.
void BM_BareMenu(benchmark::State &state) {
    const int actions = actionsFor(int(state.range(0)));
    QStringList titles;
    for (int i = 0; i < actions; ++i)
        titles << QStringLiteral("Bookmark %1").arg(i);
    for (auto _ : state) {
        auto menu = std::make_unique<QMenu>();
        for (const QString &title : titles)
            menu->addAction(title);
        benchmark::DoNotOptimize(menu.get());
    }
    state.counters["actions"] = actions;
}

// A second floor with the status menu's shape: the same plain entries, the same
// plain submenus. A flat menu slows down with its length, a nested one does not.
void addPlain(const BookmarkList &nodes, QMenu &menu, const QString &title) {
    for (const BookmarkNode &node : nodes) {
        if (const BookmarkFolder *folder = node.folder()) {
            auto *submenu = new QMenu(title, &menu);
            addPlain(folder->children, *submenu, title);
            menu.addMenu(submenu);
        } else {
            menu.addAction(title);
            menu.addAction(title);
        }
    }
}

void BM_BareNestedMenu(benchmark::State &state) {
    const BookmarkList &root = tree(int(state.range(0)));
    const QString title = QStringLiteral("Bookmark");
    for (auto _ : state) {
        auto menu = std::make_unique<QMenu>();
        addPlain(root, *menu, title);
        for (int i = 0; i < 7; ++i) // the fixed entries
            menu->addAction(title);
        benchmark::DoNotOptimize(menu.get());
    }
    state.counters["actions"] = actionsFor(int(state.range(0)));
}

BENCHMARK(BM_StatusMenu)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusMenuRebuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMenu)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareNestedMenu)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Prints each measurement against the floor of the same size once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char *floorName : {"BM_BareMenu", "BM_BareNestedMenu"})
            for (const char *size : {"1000", "10000"}) {
                const auto floor = m_times.find(std::string(floorName) + "/" + size);
                if (floor == m_times.end() || floor->second <= 0)
                    continue;
                for (const char *name : {"BM_StatusMenu", "BM_StatusMenuRebuild"}) {
                    const auto it = m_times.find(std::string(name) + "/" + size);
                    if (it != m_times.end())
                        std::printf("%s/%s: %.2fx %s (target 1.5x)\n", name, size,
                                    it->second / floor->second, floorName);
                }
            }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
