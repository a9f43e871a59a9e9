// The bookmark store on large trees: load, save, one click (a whole-file
// rewrite), search and the cleanup query, each next to its floor: what the JSON
// library and the file system alone need for the same bytes.

#include "core/BookmarkJson.h"
#include "core/BookmarkStore.h"
#include "core/JsonEvents.h"
#include "core/JsonSupport.h"
#include "core/TreeFunctions.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

constexpr int kFolderSize = 20;
const FixedClock kClock{Timestamp{740000000.5}};

// `items` items in folders of 20, with realistic fields; every tenth item is old
// and rarely run, so the cleanup query finds some.
BookmarkList makeTree(int items) {
    BookmarkList tree;
    for (int f = 0; f * kFolderSize < items; ++f) {
        BookmarkFolder folder{.name = "Folder " + QString::number(f), .icon = "folder.fill"};
        for (int i = 0; i < kFolderSize && f * kFolderSize + i < items; ++i) {
            const int n = f * kFolderSize + i;
            BookmarkItem item{.name = "Bookmark " + QString::number(n),
                              .icon = "terminal",
                              .command =
                                  "cd ~/Projects/p" + QString::number(n) + " && make -j8 test",
                              .actionType = n % 3 ? BookmarkItem::ActionType::shell
                                                  : BookmarkItem::ActionType::terminal,
                              .lastAccessedAt = Timestamp{n % 10 ? 739999000.25 - n : 700000000.0}};
            item.clickCount = n % 10 ? 7 + n % 50 : 1;
            folder.children.emplace_back(std::move(item));
        }
        tree.emplace_back(std::move(folder));
    }
    return tree;
}

// One folder with the file of each size, made once.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    BookmarkList tree;
};

Fixture &fixture(int items) {
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto &f = made[items];
    if (!f) {
        f = std::make_unique<Fixture>();
        f->path = f->dir.filePath("bookmarks.json");
        f->tree = makeTree(items);
        f->bytes = *BookmarkJson::encode(f->tree);
        QFile out(f->path);
        out.open(QIODevice::WriteOnly);
        out.write(f->bytes);
    }
    return *f;
}

void setCounters(benchmark::State &state, const Fixture &f) {
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes.size());
    state.counters["fileKB"] = double(f.bytes.size()) / 1024;
}

void BM_Load(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        BookmarkStore store(f.path, kClock);
        benchmark::DoNotOptimize(store.root().data());
    }
    setCounters(state, f);
}

// The way a load went before it read the events straight into the tree: a whole
// document first, then the tree from it.
void BM_Load_ViaDocument(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        auto v = Json::parse(f.bytes);
        auto tree = BookmarkJson::decode(*v);
        benchmark::DoNotOptimize(tree.value->data());
    }
    setCounters(state, f);
}

// Reading the tree from bytes already in memory, without the file.
void BM_Decode(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        auto tree = BookmarkJson::decode(f.bytes);
        benchmark::DoNotOptimize(tree.value->data());
    }
    setCounters(state, f);
}

void BM_LoadFloor_Parse(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        auto v = Json::Value::parse(f.bytes.begin(), f.bytes.end());
        benchmark::DoNotOptimize(v.size());
    }
    setCounters(state, f);
}

void BM_Save(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath("bookmarks.json");
    QFile::copy(f.path, path);
    BookmarkStore store(path, kClock);
    const QUuid absent = QUuid::createUuid();
    // An update of an id that is not there saves the whole tree unchanged.
    for (auto _ : state)
        store.update(BookmarkItem{.id = absent, .name = "none"});
    setCounters(state, f);
}

// The library's event parse of the same bytes with a handler that keeps nothing:
// what any reader built on those events pays before it makes a single value.
struct DiscardingHandler {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(int64_t) { return true; }
    bool number_unsigned(uint64_t) { return true; }
    bool number_float(double, const std::string &) { return true; }
    bool string(std::string &) { return true; }
    bool binary(nlohmann::json::binary_t &) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(std::string &) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
        return false;
    }
};

void BM_LoadFloor_EventsOnly(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        DiscardingHandler handler;
        benchmark::DoNotOptimize(
            nlohmann::json::sax_parse(f.bytes.begin(), f.bytes.end(), &handler));
    }
    setCounters(state, f);
}

// Our own reader's events alone, with no tree built: what the decode adds to them
// is the tree.
struct DiscardingEvents {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(int64_t) { return true; }
    bool number_unsigned(uint64_t) { return true; }
    bool number_float(double, std::string_view) { return true; }
    bool string(std::string_view) { return true; }
    bool key(std::string_view) { return true; }
    bool start_object() { return true; }
    bool end_object() { return true; }
    bool start_array() { return true; }
    bool end_array() { return true; }
    bool parse_error() { return false; }
};

void BM_Decode_EventsOnly(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        DiscardingEvents handler;
        benchmark::DoNotOptimize(
            Json::readEvents(f.bytes.constData(), f.bytes.constData() + f.bytes.size(), handler));
    }
    setCounters(state, f);
}

// The library's own dump of the same document and a plain write of its bytes.
void BM_SaveFloor_DumpWrite(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    const auto doc = Json::Value::parse(f.bytes.begin(), f.bytes.end());
    QTemporaryDir dir;
    const QString path = dir.filePath("bookmarks.json");
    for (auto _ : state) {
        const std::string text = doc.dump();
        QFile out(path);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(text.data(), qint64(text.size()));
    }
    setCounters(state, f);
}

// The same with the atomic write (temporary file, flush to disk, rename).
void BM_SaveFloor_DumpAtomicWrite(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    const auto doc = Json::Value::parse(f.bytes.begin(), f.bytes.end());
    QTemporaryDir dir;
    const QString path = dir.filePath("bookmarks.json");
    for (auto _ : state) {
        const std::string text = doc.dump();
        QSaveFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(text.data(), qint64(text.size()));
        out.commit();
    }
    setCounters(state, f);
}

// Only the file system's part of a save: the same bytes written atomically
// (temporary file, flush to disk, rename), with nothing encoded.
void BM_SaveFloor_AtomicWriteOnly(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath("bookmarks.json");
    for (auto _ : state) {
        QSaveFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(f.bytes);
        out.commit();
    }
    setCounters(state, f);
}

void BM_RecordClick(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath("bookmarks.json");
    QFile::copy(f.path, path);
    BookmarkStore store(path, kClock);
    const auto &middle = *store.root().at(store.root().size() / 2).folder();
    const QUuid id = middle.children.at(kFolderSize / 2).id();
    for (auto _ : state)
        store.recordClick(id);
    setCounters(state, f);
}

void BM_FilterNodes(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        auto kept = filterNodes(f.tree, QStringLiteral("mark 12"));
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["items"] = double(state.range(0));
}

// The filter as it was: every name and command lower-cased and composed into a
// new text on every call.
QString previousFold(const QString &s) {
    return s.toLower().normalized(QString::NormalizationForm_C);
}

BookmarkList previousFilter(const BookmarkList &nodes, const QString &key) {
    BookmarkList kept;
    for (const auto &node : nodes) {
        if (const auto *item = node.item()) {
            if (previousFold(item->name).contains(key) || previousFold(item->command).contains(key))
                kept.push_back(node);
        } else {
            const auto &folder = *node.folder();
            BookmarkList children = previousFilter(folder.children, key);
            if (!children.empty() || previousFold(folder.name).contains(key))
                kept.emplace_back(
                    BookmarkFolder{folder.id, folder.name, folder.icon, std::move(children)});
        }
    }
    return kept;
}

void BM_FilterNodes_Previous(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    const QString key = previousFold(QStringLiteral("mark 12"));
    for (auto _ : state) {
        auto kept = previousFilter(f.tree, key);
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["items"] = double(state.range(0));
}

// A query that matches nothing: no name or command may cost an allocation.
void BM_FilterNodes_NoMatch(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        auto kept = filterNodes(f.tree, QStringLiteral("zqx"));
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["items"] = double(state.range(0));
}

void BM_FilterNodes_NoMatch_Previous(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    const QString key = previousFold(QStringLiteral("zqx"));
    for (auto _ : state) {
        auto kept = previousFilter(f.tree, key);
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["items"] = double(state.range(0));
}

void BM_StaleCandidates(benchmark::State &state) {
    auto &f = fixture(int(state.range(0)));
    BookmarkStore store(f.path, kClock);
    for (auto _ : state) {
        auto candidates = store.staleCandidates(30, 5);
        benchmark::DoNotOptimize(candidates.data());
    }
    state.counters["found"] = double(store.countStale(30, 5));
}

} // namespace

#define SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)

BENCHMARK(BM_Load) SIZES;
BENCHMARK(BM_Decode) SIZES;
BENCHMARK(BM_Decode_EventsOnly) SIZES;
BENCHMARK(BM_Load_ViaDocument) SIZES;
BENCHMARK(BM_LoadFloor_Parse) SIZES;
BENCHMARK(BM_LoadFloor_EventsOnly) SIZES;
BENCHMARK(BM_Save) SIZES;
BENCHMARK(BM_SaveFloor_DumpWrite) SIZES;
BENCHMARK(BM_SaveFloor_DumpAtomicWrite) SIZES;
BENCHMARK(BM_SaveFloor_AtomicWriteOnly) SIZES;
BENCHMARK(BM_RecordClick) SIZES;
BENCHMARK(BM_FilterNodes) SIZES;
BENCHMARK(BM_FilterNodes_Previous) SIZES;
BENCHMARK(BM_FilterNodes_NoMatch) SIZES;
BENCHMARK(BM_FilterNodes_NoMatch_Previous) SIZES;
BENCHMARK(BM_StaleCandidates) SIZES;

BENCHMARK_MAIN();
