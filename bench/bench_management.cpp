// Opening the management window on a large tree, and one keystroke in its search
// field, each against a floor measured in the same run: a plain tree view over a
// standard item model holding the same rows, every folder expanded, in a window of
// the same size.
#include "BenchSupport.h"
#include "core/BookmarkJson.h"
#include "core/BookmarkStore.h"
#include "core/Localization.h"
#include "core/Preferences.h"
#include "management/ManagementView.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// Both windows take this size, so a measurement and its floor lay out and paint the same area.
const QSize kWindowSize(760, 780);

// Members are destroyed in reverse order, so the store goes before the clock it was given and
// before the temporary folder that holds its file.
struct Fixture {
    QTemporaryDir dir;
    FixedClock clock{Timestamp{800000000}};
    std::unique_ptr<BookmarkStore> store;

    explicit Fixture(int items) {
        const QString path = dir.filePath(QStringLiteral("bookmarks.json"));
        QFile file(path);
        // If encoding fails, an empty JSON array is written instead. If the file cannot be opened,
        // nothing is written and the store gets a path with no file.
        if (file.open(QIODevice::WriteOnly))
            file.write(
                BookmarkJson::encode(BenchSupport::makeTree(items)).value_or(QByteArray("[]")));
        // QFile buffers its writes, so the close puts the whole tree on disk before the store is
        // given the path.
        file.close();
        store = std::make_unique<BookmarkStore>(path, clock);
    }
};

// Made on first use for each size and then kept, since the library may call a benchmark function
// several times while it settles the iteration count. The measurements and floors of one size thus
// share one store.
Fixture &fixture(int items) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto &slot = fixtures[items];
    if (!slot)
        slot = std::make_unique<Fixture>(items);
    return *slot;
}

// Everything queued (the view renders a turn after a change), then a whole paint.
void settleAndPaint(QWidget &window) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // repaint() paints before it returns, where update() would only queue the paint and could
    // leave it out of the timing.
    window.repaint();
}

void destroy(std::unique_ptr<QWidget> &window) {
    window.reset();
    // No event loop is running here, so objects passed to deleteLater() go only when this event
    // type is asked for by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::unique_ptr<QWidget> openManagement(BookmarkStore &store) {
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ManagementView(store));
    window->resize(kWindowSize);
    window->show();
    settleAndPaint(*window);
    return window;
}

// Children are added while their row is still outside the model, so the model signals only
// top-level insertions. For 10000 bookmarks, makeTree gives 200 folders, 20 of them nested: 10200
// rows, 180 at the top.
void appendRows(const BookmarkList &nodes, QStandardItem *parent) {
    for (const BookmarkNode &node : nodes) {
        auto *row = new QStandardItem(node.name());
        row->setEditable(false);
        if (const auto *folder = node.folder())
            appendRows(folder->children, row);
        parent->appendRow(row);
    }
}

// The floor has the window's shape: every folder shown expanded, as the outline
// opens, and a search shows the matching rows expanded in their folders.
struct Floor {
    std::unique_ptr<QWidget> window;
    QTreeView *view = nullptr;
};

// A fresh model of the rows, attached and every folder expanded.
void showRows(QTreeView &view, const BookmarkList &nodes) {
    auto *model = new QStandardItemModel(&view);
    appendRows(nodes, model->invisibleRootItem());
    QAbstractItemModel *old = view.model();
    view.setModel(model);
    delete old;
    view.expandAll();
}

Floor openFloor(const BookmarkList &nodes) {
    Floor floor;
    floor.window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(floor.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    floor.view = new QTreeView(floor.window.get());
    floor.view->setHeaderHidden(true);
    showRows(*floor.view, nodes);
    layout->addWidget(floor.view);
    floor.window->resize(kWindowSize);
    floor.window->show();
    settleAndPaint(*floor.window);
    return floor;
}

// What a search shows: the nodes whose name holds the text, each folder that holds
// one inside it with only those.
BookmarkList matching(const BookmarkList &nodes, const QString &text) {
    BookmarkList out;
    for (const BookmarkNode &node : nodes) {
        if (const auto *folder = node.folder()) {
            BookmarkList children = matching(folder->children, text);
            if (!children.empty() || folder->name.contains(text, Qt::CaseInsensitive)) {
                BookmarkFolder copy = *folder;
                copy.children = std::move(children);
                out.emplace_back(std::move(copy));
            }
        } else if (node.name().contains(text, Qt::CaseInsensitive)) {
            out.push_back(node);
        }
    }
    return out;
}

// The events go straight to the field, whether or not it has focus. A line edit inserts the
// event's text, not its key code, while Backspace works by key.
void typeKey(QWidget *field, Qt::Key key, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &release);
}

void BM_OpenManagement(benchmark::State &state) {
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        auto window = openManagement(*f.store);
        state.PauseTiming();
        // Destroyed while the timer is paused; left to the end of the scope, the teardown would
        // count as opening time.
        destroy(window);
        state.ResumeTiming();
    }
}

void BM_OpenFloor(benchmark::State &state) {
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        Floor floor = openFloor(f.store->root());
        state.PauseTiming();
        destroy(floor.window);
        state.ResumeTiming();
    }
}

// One character typed into an empty search field, until the window has drawn the
// result; the field is emptied again outside the measurement.
void BM_SearchKeystroke(benchmark::State &state) {
    Fixture &f = fixture(int(state.range(0)));
    auto window = openManagement(*f.store);
    auto *field = window->findChild<QLineEdit *>(QStringLiteral("searchField"));
    if (!field) {
        state.SkipWithError("no search field");
        return;
    }
    for (auto _ : state) {
        typeKey(field, Qt::Key_7, QStringLiteral("7"));
        settleAndPaint(*window);
        state.PauseTiming();
        typeKey(field, Qt::Key_Backspace, QString());
        settleAndPaint(*window);
        state.ResumeTiming();
    }
    destroy(window);
}

void BM_SearchFloor(benchmark::State &state) {
    Fixture &f = fixture(int(state.range(0)));
    Floor floor = openFloor(f.store->root());
    for (auto _ : state) {
        showRows(*floor.view, matching(f.store->root(), QStringLiteral("7")));
        settleAndPaint(*floor.window);
        state.PauseTiming();
        showRows(*floor.view, f.store->root());
        settleAndPaint(*floor.window);
        state.ResumeTiming();
    }
    destroy(floor.window);
}

// The argument becomes part of the reported name, as in "BM_OpenManagement/10000". The pairs in
// main must use the same number, or their ratio is silently not printed.
BENCHMARK(BM_OpenManagement)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFloor)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchFloor)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    BenchSupport::useOffscreenUnlessSet();
    // Preferences and data of a run of its own.
    QTemporaryDir home;
    // Set before the application and the localization manager exist, so neither can read the
    // user's own folders first.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    // A fixed language keeps the machine's locale from changing the texts that are laid out and
    // drawn.
    LocalizationManager::shared().setLanguage(Language::english);
    BenchSupport::RatioReporter reporter({{"BM_OpenManagement/10000", "BM_OpenFloor/10000"},
                                          {"BM_SearchKeystroke/10000", "BM_SearchFloor/10000"}});
    return BenchSupport::runBenchmarks(argc, argv, reporter);
}
