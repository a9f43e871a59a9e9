// The status menu against floors of bare menus of the same nested shape, measured in
// the same run (a flat menu of as many entries is no floor: Qt's cost for it grows
// with the square of its length). The status menu makes only its top level at a
// build and fills a submenu when it opens, so each part is set against a bare menu
// of that part's shape: the top level (its folders as empty submenus) and one
// opened folder. A menu run's work on the main thread, the click saved and the menu
// refreshed, is measured against the frame budget of 16 ms.
#include "BenchSupport.h"
#include "StatusMenuSupport.h"
#include "core/BookmarkJson.h"
#include "core/BookmarkStore.h"
#include "core/Timestamp.h"
#include "shell/StatusMenu.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace {

using BenchSupport::makeTree;

int countActions(const QMenu &menu) {
    int n = 0;
    for (const QAction *a : menu.actions()) {
        ++n;
        if (a->menu())
            n += countActions(*a->menu());
    }
    return n;
}

// What the event loop does between turns: the posted events (deferred deletes
// among them) are delivered. Left to pile up, they would make every later widget's
// destruction slower.
void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

using BenchSupport::NullTarget;
using BenchSupport::texts;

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
        menu.reset();
        settle();
    }
    state.counters["actions"] = actionsFor(int(state.range(0)));
}

// A rebuild from nothing: empty the menu, build it again, let the old submenus go.
void BM_StatusMenuRebuild(benchmark::State &state) {
    const BookmarkList &root = tree(int(state.range(0)));
    NullTarget target;
    QMenu menu;
    for (auto _ : state) {
        StatusMenuBuilder::clear(menu);
        StatusMenuBuilder(texts().manager, target).build(menu, root, std::nullopt);
        settle();
    }
    state.counters["actions"] = actionsFor(int(state.range(0)));
}

// Plain entries in the status menu's shape: two per bookmark, a plain submenu per
// folder, filled only to `depth` levels (0: empty submenus).
void addPlain(const BookmarkList &nodes, QMenu &menu, const QString &title, int depth) {
    for (const BookmarkNode &node : nodes) {
        if (const BookmarkFolder *folder = node.folder()) {
            auto *submenu = new QMenu(title, &menu);
            if (depth > 0)
                addPlain(folder->children, *submenu, title, depth - 1);
            menu.addMenu(submenu);
        } else {
            menu.addAction(title);
            menu.addAction(title);
        }
    }
}

// The floor of a build: the top level's shape, bare.
void BM_BareTopLevel(benchmark::State &state) {
    const BookmarkList &root = tree(int(state.range(0)));
    const QString title = QStringLiteral("Bookmark");
    for (auto _ : state) {
        auto menu = std::make_unique<QMenu>();
        addPlain(root, *menu, title, 0);
        for (int i = 0; i < 7; ++i) // the fixed entries
            menu->addAction(title);
        benchmark::DoNotOptimize(menu.get());
        menu.reset();
        settle();
    }
}

// Opening one folder (its 50 bookmarks and a folder inside it) in a fresh menu.
void BM_StatusMenuOpenFolder(benchmark::State &state) {
    const BookmarkList &root = tree(int(state.range(0)));
    NullTarget target;
    for (auto _ : state) {
        state.PauseTiming();
        auto menu = std::make_unique<QMenu>();
        StatusMenuBuilder(texts().manager, target).build(*menu, root, std::nullopt);
        emit menu->aboutToShow(); // the top menu shows, making its folders' menus
        QMenu *folder = menu->actions().at(8)->menu();
        state.ResumeTiming();
        emit folder->aboutToShow();
        benchmark::DoNotOptimize(folder->actions().size());
        settle();
        state.PauseTiming();
        menu.reset();
        settle();
        state.ResumeTiming();
    }
}

// Its floor: a bare submenu of the same shape, filled.
void BM_BareFolder(benchmark::State &state) {
    const BookmarkList &root = tree(int(state.range(0)));
    const BookmarkFolder &folder = *root.at(8).folder();
    const QString title = QStringLiteral("Bookmark");
    for (auto _ : state) {
        state.PauseTiming();
        QMenu top;
        auto *submenu = new QMenu(title, &top);
        top.addMenu(submenu);
        state.ResumeTiming();
        addPlain(folder.children, *submenu, title, 0);
        benchmark::DoNotOptimize(submenu->actions().size());
        settle();
        state.PauseTiming();
        top.clear();
        delete submenu;
        settle();
        state.ResumeTiming();
    }
}

// One run from the menu, as far as the main thread goes: the click counted and the
// tree handed to the store's writer thread, then the menu brought up to date from the
// store's tree, as the application does it. The clicked bookmark's folder is open,
// as it is when the user chose it there. `written` also waits for the writer to have
// the file on disk: the time a run takes to be saved, which the main thread no longer
// waits for.
enum class RunPart { whole, saveOnly, refreshOnly, written };

// A store holding the tree in a file of its own, and the menu shown from it with
// one folder open.
struct OpenMenu {
    explicit OpenMenu(const BookmarkList &root)
        : store(writtenFile(root), clock, {}, nullptr, BookmarkStore::Saving::background) {
        show();
        emit menu.aboutToShow();
        emit menu.actions().at(8)->menu()->aboutToShow();
    }
    QString writtenFile(const BookmarkList &root) {
        const QString path = dir.filePath("bookmarks.json");
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(*BookmarkJson::encode(root));
        return path;
    }
    void show() {
        StatusMenuBuilder(texts().manager, target).show(menu, store.sharedRoot(), std::nullopt);
    }

    QTemporaryDir dir;
    const FixedClock clock;
    BookmarkStore store;
    NullTarget target;
    QMenu menu;
};

void menuRun(benchmark::State &state, RunPart part) {
    const BookmarkList &root = tree(int(state.range(0)));
    OpenMenu open(root);
    BookmarkStore &store = open.store;
    const QUuid clicked = root.at(8).folder()->children.at(3).item()->id;
    for (auto _ : state) {
        if (part == RunPart::refreshOnly)
            state.PauseTiming();
        store.recordClick(clicked);
        if (part == RunPart::refreshOnly)
            state.ResumeTiming();
        if (part == RunPart::written)
            store.waitForSaves();
        if (part == RunPart::saveOnly || part == RunPart::written)
            continue;
        open.show();
        // Anything it left for the next turns runs there; main-thread work as well.
        settle();
    }
}

void BM_MenuRun(benchmark::State &state) {
    menuRun(state, RunPart::whole);
}

// The save alone, to tell the two parts of a run apart.
void BM_MenuRunSaveOnly(benchmark::State &state) {
    menuRun(state, RunPart::saveOnly);
}

void BM_MenuRunWritten(benchmark::State &state) {
    menuRun(state, RunPart::written);
}

// The menu's part alone, measured directly: the difference of the two above is as
// noisy as the save.
void BM_MenuRunRefreshOnly(benchmark::State &state) {
    menuRun(state, RunPart::refreshOnly);
}

// A change the menu shows, in the folder that is open: the bookmark renamed.
void BM_MenuRefreshRename(benchmark::State &state) {
    const BookmarkList &root = tree(int(state.range(0)));
    OpenMenu open(root);
    BookmarkItem renamed = *root.at(8).folder()->children.at(3).item();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        renamed.name = QStringLiteral("Renamed %1").arg(++n);
        open.store.update(renamed);
        state.ResumeTiming();
        open.show();
        settle();
    }
}

BENCHMARK(BM_StatusMenu)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusMenuRebuild)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTopLevel)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusMenuOpenFolder)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFolder)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuRunSaveOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuRunWritten)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// A fixed count: each timed refresh comes with an untimed save thousands of times longer.
BENCHMARK(BM_MenuRunRefreshOnly)->Arg(10000)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuRunRefreshOnly)->Arg(100000)->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuRefreshRename)->Arg(10000)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuRefreshRename)->Arg(100000)->Iterations(40)->Unit(benchmark::kMicrosecond);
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
        const auto ratio = [this](const std::string &name, const std::string &floor) {
            const auto a = m_times.find(name);
            const auto b = m_times.find(floor);
            if (a != m_times.end() && b != m_times.end() && b->second > 0)
                std::printf("%s: %.2fx %s\n", name.c_str(), a->second / b->second, floor.c_str());
        };
        for (const char *size : {"/1000", "/10000", "/100000"}) {
            ratio(std::string("BM_StatusMenu") + size, std::string("BM_BareTopLevel") + size);
            ratio(std::string("BM_StatusMenuRebuild") + size,
                  std::string("BM_BareTopLevel") + size);
        }
        ratio("BM_StatusMenuOpenFolder/10000", "BM_BareFolder/10000");
        // The refresh is measured on its own: a run minus its save is as noisy as the
        // save and can come out below zero.
        const auto find = [this](const std::string &prefix) {
            for (const auto &[name, time] : m_times)
                if (name == prefix || name.rfind(prefix + "/", 0) == 0)
                    return std::optional<double>(time);
            return std::optional<double>();
        };
        for (const char *size : {"/10000", "/100000"}) {
            const auto run = find(std::string("BM_MenuRun") + size);
            const auto save = find(std::string("BM_MenuRunSaveOnly") + size);
            const auto refresh = find(std::string("BM_MenuRunRefreshOnly") + size);
            const auto written = find(std::string("BM_MenuRunWritten") + size);
            if (run && save && refresh)
                std::printf("BM_MenuRun%s: %.2f ms on the main thread (budget %s ms); measured "
                            "alone: click counted and handed to the writer %.2f ms, menu "
                            "refresh %.3f ms; saved on disk after %.2f ms\n",
                            size, *run, std::string(size) == "/10000" ? "4" : "16", *save,
                            *refresh / 1000.0, written ? *written : -1.0);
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
