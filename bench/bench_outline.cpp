// The bookmark outline given a new tree (rebuilt with its expanded folders kept)
// and a search's cut-down tree, against the floor of a standard item model with
// the same rows attached to a plain tree view, measured in the same run.
#include "BenchSupport.h"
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
    const BookmarkList tree = BenchSupport::makeTree(int(state.range(0)));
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
    const BookmarkList tree = BenchSupport::makeTree(int(state.range(0)));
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

// Brings the shown rows up to date with a tree of the same shape: each row's text
// set where it differs.
void updateTexts(QStandardItem *parent, const BookmarkList &nodes) {
    for (int row = 0; row < int(nodes.size()); ++row) {
        QStandardItem *item = parent->child(row);
        const BookmarkNode &node = nodes[std::size_t(row)];
        if (item->text() != node.name())
            item->setText(node.name());
        if (const auto *folder = node.folder())
            updateTexts(item, folder->children);
    }
}

// The floor of a new tree that differs in one name: the least a plain program does
// with a whole new tree, its rows compared with the shown model and the one that
// differs given its new text.
void BM_FloorNewTree(benchmark::State &state) {
    const BookmarkList tree = BenchSupport::makeTree(int(state.range(0)));
    const BookmarkList trees[2] = {tree, renamedLast(tree, "renamed")};
    QTreeView view;
    view.resize(400, 800);
    view.show(); // laid out as on screen
    attachStandard(view, trees[0]);
    auto *model = static_cast<QStandardItemModel *>(view.model());
    int next = 1;
    for (auto _ : state) {
        updateTexts(model->invisibleRootItem(), trees[next]);
        benchmark::DoNotOptimize(view.indexAt(QPoint(1, 1)));
        next ^= 1;
    }
    state.counters["scrollRange"] = view.verticalScrollBar()->maximum();
}

void BM_FloorFilter(benchmark::State &state) {
    const BookmarkList tree = BenchSupport::makeTree(int(state.range(0)));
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

} // namespace

int main(int argc, char **argv) {
    BenchSupport::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    BenchSupport::RatioReporter reporter({{"BM_OutlineNewTree/10000", "BM_FloorNewTree/10000"},
                                          {"BM_OutlineFilter/10000", "BM_FloorFilter/10000"}});
    return BenchSupport::runBenchmarks(argc, argv, reporter);
}
