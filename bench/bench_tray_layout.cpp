// The first whole layout a tray host reads of the status menu (GetLayout(0, -1) with
// every property), as the exporter answers it in the application: the menu built
// fresh, the layout gathered (folders filled on the way) and marshalled into a D-Bus
// argument, as the reply is. Its size is the reply's body on the wire, worked out
// from the D-Bus marshalling rules. Trees: the default one, 750 bookmarks in 80
// folders (whole), 2,058 bookmarks in 226 folders and 100,000 bookmarks (both cut by
// the size bound).
#include "BenchSupport.h"
#include "StatusMenuSupport.h"
#include "core/BookmarkStore.h"
#include "core/Timestamp.h"
#include "platform/DBusMenuExporter.h"
#include "shell/StatusMenu.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QMenu>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using BenchSupport::NullTarget;
using BenchSupport::texts;

BookmarkList defaultTree() {
    FixedClock clock{Timestamp{700000000}};
    BookmarkStore store(texts().dir.filePath("default/bookmarks.json"), clock,
                        [](const char *key) { return texts().manager.string(key); });
    return store.root();
}

// `items` bookmarks in `folders` folders: 25 at the top, the others inside them,
// every fifth one inside the one made before it; the bookmarks dealt out in turn.
BookmarkList spreadTree(int items, int folders) {
    struct Made {
        BookmarkFolder folder;
        int parent = -1;
    };
    std::vector<Made> made;
    made.resize(std::size_t(folders));
    for (int f = 0; f < folders; ++f) {
        made[std::size_t(f)].folder.name = QStringLiteral("Folder %1").arg(f + 1);
        made[std::size_t(f)].folder.icon = QStringLiteral("folder");
        if (f >= 25)
            made[std::size_t(f)].parent = f % 5 == 0 ? f - 1 : (f - 25) % 25;
    }
    for (int i = 0; i < items; ++i)
        made[std::size_t(i % folders)].folder.children.push_back(BookmarkItem{
            .name = QStringLiteral("Bookmark number %1").arg(i),
            .icon = i % 3 ? QStringLiteral("terminal") : QStringLiteral("bookmark.fill"),
            .command = QStringLiteral("cd ~/work/project-%1 && make test").arg(i)});
    // Children go into their parents from the last made, so each is complete first.
    BookmarkList root;
    for (int f = folders - 1; f >= 0; --f) {
        Made &m = made[std::size_t(f)];
        if (m.parent >= 0)
            made[std::size_t(m.parent)].folder.children.insert(
                made[std::size_t(m.parent)].folder.children.begin(), std::move(m.folder));
        else
            root.insert(root.begin(), std::move(m.folder));
    }
    return root;
}

const BookmarkList &tree(int which) {
    static std::map<int, BookmarkList> trees;
    auto it = trees.find(which);
    if (it == trees.end()) {
        BookmarkList made = which == 0      ? defaultTree()
                            : which == 750  ? spreadTree(750, 80)
                            : which == 2058 ? spreadTree(2058, 226)
                                            : BenchSupport::makeTree(which);
        it = trees.emplace(which, std::move(made)).first;
    }
    return it->second;
}

// D-Bus marshalling: sizes with alignment, from the start of the body.
struct WireSize {
    qsizetype at = 0;
    void align(int n) { at = (at + n - 1) / n * n; }
    void fixed(int n) {
        align(n);
        at += n;
    }
    void string(const QString &s) {
        fixed(4);
        at += s.toUtf8().size() + 1;
    }
    void signature(const char *s) { at += 1 + qsizetype(std::strlen(s)) + 1; }
    void value(const QVariant &v) {
        if (v.typeId() == QMetaType::Bool) {
            signature("b");
            fixed(4);
        } else if (v.typeId() == QMetaType::QByteArray) {
            signature("ay");
            fixed(4);
            at += v.toByteArray().size();
        } else {
            signature("s");
            string(v.toString());
        }
    }
    void item(const DBusMenuLayoutItem &item) {
        align(8); // (ia{sv}av)
        fixed(4);
        fixed(4); // a{sv}
        align(8);
        for (auto it = item.properties.begin(); it != item.properties.end(); ++it) {
            align(8);
            string(it.key());
            value(it.value());
        }
        fixed(4); // av
        for (const DBusMenuLayoutItem &child : item.children) {
            signature("(ia{sv}av)");
            this->item(child);
        }
    }
};

qsizetype replyBytes(const DBusMenuLayoutItem &layout) {
    WireSize size;
    size.fixed(4); // the revision
    size.item(layout);
    return size.at;
}

int entries(const DBusMenuLayoutItem &item) {
    int n = 1;
    for (const DBusMenuLayoutItem &child : item.children)
        n += entries(child);
    return n;
}

void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_FirstWholeLayout(benchmark::State &state) {
    const BookmarkList &root = tree(int(state.range(0)));
    NullTarget target;
    // The exporter is never registered: the reply is built and marshalled as the bus
    // would have it, without a bus.
    QDBusConnection none(QStringLiteral("none"));
    qsizetype bytes = 0;
    int listed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto menu = std::make_unique<QMenu>();
        StatusMenuBuilder(texts().manager, target).build(*menu, root, std::nullopt);
        DBusMenuExporter exporter(none);
        exporter.setMenu(menu.get());
        state.ResumeTiming();

        DBusMenuLayoutReply reply;
        exporter.GetLayout(0, -1, {}, reply);
        QDBusArgument marshalled;
        marshalled << reply;
        benchmark::DoNotOptimize(marshalled);

        state.PauseTiming();
        const DBusMenuLayoutItem layout = reply.toItem();
        bytes = replyBytes(layout);
        listed = entries(layout);
        menu.reset();
        settle();
        state.ResumeTiming();
    }
    state.counters["MiB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["entries"] = listed;
}

} // namespace

// 0: the default tree.
BENCHMARK(BM_FirstWholeLayout)->Arg(0)->Arg(750)->Arg(2058)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    BenchSupport::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
