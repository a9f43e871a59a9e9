// Opening the settings window's History tab with a full history of long outputs and
// its Tools tab with thousands of candidates, each against the floor of a plain list
// with the same number of rows, measured in the same run. Opening is building the
// tab, laying it out at the window's size and drawing it once.
#include "BenchSupport.h"
#include "core/BookmarkStore.h"
#include "core/ExecHistoryStore.h"
#include "core/Preferences.h"
#include "core/SettingsState.h"
#include "settings/HistoryTab.h"
#include "settings/SettingsServices.h"
#include "settings/ToolsSettingsTab.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// The content area of the 500 x 520 window, below the picker and above the footer.
const QSize kTabSize(500, 420);
constexpr double kEpoch = 794585109.0;
constexpr int kRecords = 100;
constexpr int kCandidates = 5000;

struct World {
    QTemporaryDir dir;
    FixedClock clock{Timestamp{kEpoch}};
    Preferences preferences{dir.filePath("prefs.ini")};
    BookmarkStore store{dir.filePath("bookmarks.json"), clock};
    ExecHistoryStore history{dir.filePath("exec_history.json"), clock};
    SettingsState state;
    QStringList recordNames;
    QStringList candidatePaths;

    World() {
        const BookmarkList root = store.root();
        for (const BookmarkNode &node : root)
            store.remove(node.id());
        // 8 KiB of output with markup in each record.
        const QString output =
            QStringLiteral("<b>line</b> & <i>output</i> of the run\n").repeated(8192 / 38 + 1);
        for (int i = 0; i < kRecords; ++i)
            history.add({.id = QUuid::createUuid(),
                         .bookmarkName = QStringLiteral("Bookmark %1").arg(i),
                         .bookmarkIcon = QStringLiteral("terminal"),
                         .command = QStringLiteral("echo %1 && date").arg(i),
                         .output = output,
                         .exitCode = i % 5 ? 0 : 1,
                         .executedAt = Timestamp{kEpoch - 60.0 * (kRecords - i)}});
        for (const ExecRecord &r : history.records())
            recordNames << r.bookmarkName;

        BookmarkFolder folder{.name = QStringLiteral("Old")};
        for (int i = 0; i < kCandidates; ++i) {
            BookmarkItem item{.name = QStringLiteral("Bookmark %1").arg(i),
                              .command = QStringLiteral("true")};
            item.lastAccessedAt =
                i % 3 ? std::optional<Timestamp>(Timestamp{kEpoch - 86400 * 90}) : std::nullopt;
            folder.children.push_back(std::move(item));
        }
        store.insert(std::move(folder));
        for (const auto &c : store.staleCandidates(30, 5))
            candidatePaths << c.path;
    }

    SettingsServices services() {
        return {.store = &store,
                .history = [this]() -> ExecHistoryStore & { return history; },
                .state = &state,
                .preferences = &preferences,
                .updater = nullptr,
                .checkNow = {},
                .notifyUpdate = {},
                .version = QStringLiteral("1.0.0")};
    }
};

World &world() {
    static World w;
    return w;
}

// Builds the widget in a host of the tab's size, draws it once, drops it.
template <class Make> void openAndDraw(benchmark::State &state, Make make) {
    QWidget host;
    host.resize(kTabSize);
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    for (auto _ : state) {
        QWidget *w = make(&host);
        layout->addWidget(w);
        const QPixmap drawn = host.grab();
        benchmark::DoNotOptimize(drawn.cacheKey());
        delete w;
    }
}

// The floor: the least a plain program does to show the rows, a list view over the
// texts whose rows are all of one height, so only the visible ones are laid out.
QWidget *plainList(const QStringList &rows, QWidget *host) {
    auto *list = new QListView(host);
    list->setUniformItemSizes(true);
    list->setModel(new QStringListModel(rows, list));
    return list;
}

void BM_HistoryTab(benchmark::State &state) {
    World &w = world();
    openAndDraw(state, [&](QWidget *host) { return new HistoryTab(w.services(), host); });
    state.counters["rows"] = kRecords;
}

void BM_HistoryFloor(benchmark::State &state) {
    World &w = world();
    openAndDraw(state, [&](QWidget *host) {
        return plainList(w.recordNames, host);
    });
    state.counters["rows"] = kRecords;
}

void BM_ToolsTab(benchmark::State &state) {
    World &w = world();
    openAndDraw(state, [&](QWidget *host) { return new ToolsSettingsTab(w.services(), host); });
    state.counters["rows"] = kCandidates;
}

void BM_ToolsFloor(benchmark::State &state) {
    World &w = world();
    openAndDraw(state, [&](QWidget *host) {
        return plainList(w.candidatePaths, host);
    });
    state.counters["rows"] = kCandidates;
}

BENCHMARK(BM_HistoryTab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolsTab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolsFloor)->Unit(benchmark::kMillisecond);

// Prints each tab against its floor once all have run, with its time in ms.
class TabReporter : public BenchSupport::RatioReporter {
public:
    TabReporter()
        : RatioReporter({{"BM_HistoryTab", "BM_HistoryFloor"}, {"BM_ToolsTab", "BM_ToolsFloor"}}) {}

protected:
    void printRatio(const std::string &tab, double time, const std::string &floor,
                    double floorTime) override {
        std::printf("%s: %.2f ms, %.2fx %s (target 2x%s)\n", tab.c_str(), time, time / floorTime,
                    floor.c_str(), tab == "BM_HistoryTab" ? ", under 16 ms" : "");
    }
};

} // namespace

int main(int argc, char **argv) {
    // Preferences and data of this run stay out of the real home.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    BenchSupport::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    TabReporter reporter;
    return BenchSupport::runBenchmarks(argc, argv, reporter);
}
