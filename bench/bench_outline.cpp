// The bookmark outline given a new tree (rebuilt with its expanded folders kept)
// and a search's cut-down tree, against the floor of a standard item model with
// the same rows attached to a plain tree view, measured in the same run.
#include "controls/BookmarkOutlineView.h"
#include "core/BookmarkStore.h"
#include "core/TreeFunctions.h"

#include <QApplication>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// `items` bookmarks in folders of 50, every tenth folder inside the one before.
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

// The same tree with its last bookmark renamed, as a store edit gives it: equal
// up to the very end, every folder the same.
BookmarkList renamedLast(BookmarkList tree, const QString &name) {
    BookmarkList *list = &tree;
    while (!list->empty() && list->back().isFolder())
        list = &list->back().folder()->children;
    if (!list->empty())
        list->back().item()->name = name;
    return tree;
}

struct Store {
    QTemporaryDir dir;
    BookmarkStore store{dir.filePath("bookmarks.json"), Clock::system()};
};

Store &store() {
    static Store s;
    return s;
}

enum Role { CommandRole = Qt::UserRole + 1, IconRole, IdRole };

void addRows(const BookmarkList &nodes, QStandardItem *parent) {
    QList<QStandardItem *> rows;
    rows.reserve(qsizetype(nodes.size()));
    for (const BookmarkNode &node : nodes) {
        auto *row = new QStandardItem(node.name());
        row->setData(QVariant::fromValue(node.id()), IdRole);
        if (const auto *item = node.item()) {
            row->setData(item->command, CommandRole);
            row->setData(item->icon, IconRole);
        } else {
            row->setData(node.folder()->icon, IconRole);
            addRows(node.folder()->children, row);
        }
        rows << row;
    }
    parent->appendRows(rows);
}

// The floor: a fresh standard model of the rows, attached and expanded, laid out.
void attachStandard(QTreeView &view, const BookmarkList &nodes) {
    auto *model = new QStandardItemModel(&view);
    addRows(nodes, model->invisibleRootItem());
    QAbstractItemModel *old = view.model();
    view.setModel(model);
    delete old;
    view.expandAll();
    benchmark::DoNotOptimize(view.indexAt(QPoint(1, 1)));
}

void BM_OutlineNewTree(benchmark::State &state) {
    const BookmarkList tree = makeTree(int(state.range(0)));
    const BookmarkList trees[2] = {tree, renamedLast(tree, "renamed")};
    BookmarkOutlineView view(store().store);
    view.resize(400, 800);
    view.show(); // laid out as on screen
    view.setNodes(trees[0]);
    int next = 1;
    for (auto _ : state) {
        view.setNodes(trees[next]);
        benchmark::DoNotOptimize(view.indexAt(QPoint(1, 1)));
        next ^= 1;
    }
    state.counters["scrollRange"] = view.verticalScrollBar()->maximum();
}

// Typing a search: from the whole tree to the tree cut down by the query, every
// folder shown expanded as it was.
void BM_OutlineFilter(benchmark::State &state) {
    const BookmarkList tree = makeTree(int(state.range(0)));
    const QString query = QStringLiteral("bookmark 1");
    BookmarkOutlineView view(store().store);
    view.resize(400, 800);
    view.show(); // laid out as on screen
    for (auto _ : state) {
        state.PauseTiming();
        view.setNodes(tree);
        benchmark::DoNotOptimize(view.indexAt(QPoint(1, 1)));
        state.ResumeTiming();
        view.setNodes(filterNodes(tree, query));
        benchmark::DoNotOptimize(view.indexAt(QPoint(1, 1)));
    }
    state.counters["scrollRange"] = view.verticalScrollBar()->maximum();
}

void BM_FloorNewTree(benchmark::State &state) {
    const BookmarkList tree = makeTree(int(state.range(0)));
    const BookmarkList trees[2] = {tree, renamedLast(tree, "renamed")};
    QTreeView view;
    view.resize(400, 800);
    view.show(); // laid out as on screen
    attachStandard(view, trees[0]);
    int next = 1;
    for (auto _ : state) {
        attachStandard(view, trees[next]);
        next ^= 1;
    }
    state.counters["scrollRange"] = view.verticalScrollBar()->maximum();
}

void BM_FloorFilter(benchmark::State &state) {
    const BookmarkList tree = makeTree(int(state.range(0)));
    const QString query = QStringLiteral("bookmark 1");
    QTreeView view;
    view.resize(400, 800);
    view.show(); // laid out as on screen
    for (auto _ : state) {
        state.PauseTiming();
        attachStandard(view, tree);
        state.ResumeTiming();
        attachStandard(view, filterNodes(tree, query));
    }
    state.counters["scrollRange"] = view.verticalScrollBar()->maximum();
}

BENCHMARK(BM_OutlineNewTree)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorNewTree)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineFilter)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFilter)->Arg(10000)->Unit(benchmark::kMillisecond);

// Prints each measurement against its floor once all have run.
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
        const std::pair<const char *, const char *> pairs[] = {
            {"BM_OutlineNewTree/10000", "BM_FloorNewTree/10000"},
            {"BM_OutlineFilter/10000", "BM_FloorFilter/10000"}};
        for (const auto &[name, floorName] : pairs) {
            const auto it = m_times.find(name);
            const auto floor = m_times.find(floorName);
            if (it != m_times.end() && floor != m_times.end() && floor->second > 0)
                std::printf("%s: %.2fx %s (target 2x)\n", name, it->second / floor->second,
                            floorName);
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
