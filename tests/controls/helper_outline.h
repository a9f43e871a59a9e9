/*
 * Lets tests drive an outline with mouse events and read the result back as plain names. Fixture
 * loads tree text into a BookmarkStore, shows its root in a BookmarkOutlineView and collects the
 * menus and paths the view hands out; its helpers find rows by name through idFor and the model.
 * The free functions turn names and menus into values that are easy to compare. RecordingDevice
 * takes the place of a screen, so a test can see which texts and images were painted.
 */
#pragma once

// An outline over a real store on a temporary file, wired as the management window
// wires it: the store's changes come back as a new tree in a later turn. Context
// menus and reveals are caught instead of shown.

#include "../core/helper_tree.h"

#include "controls/BookmarkOutlineModel.h"
#include "controls/BookmarkOutlineView.h"
#include "core/BookmarkStore.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace OutlineTest {

using namespace TreeText;

// Members are destroyed in reverse order, so the view goes before the store it was built on, and
// the store before the directory of its file. The callbacks capture this, so a Fixture must stay
// where it was constructed.
struct Fixture {
    QTemporaryDir dir;
    FixedClock clock{Timestamp{730000000}};
    std::unique_ptr<BookmarkStore> store;
    std::unique_ptr<BookmarkOutlineView> view;
    // A QPointer turns null when its menu is deleted, so an old entry never dangles.
    std::vector<QPointer<QMenu>> menus;
    QStringList revealed;

    // With `followStore`, every store change is handed back to the outline a turn
    // later. The file is removed after loading, so its presence tells a save.
    explicit Fixture(const QString &tree, bool followStore = true) {
        writeTree(path(), tree);
        store = std::make_unique<BookmarkStore>(path(), clock);
        QFile::remove(path());
        view = std::make_unique<BookmarkOutlineView>(*store);
        view->setMenuPresenter([this](QMenu *menu, const QPoint &) { menus.push_back(menu); });
        view->setRevealer([this](const QString &p) { revealed << p; });
        view->resize(420, 900);
        view->setNodes(store->root());
        // The queued call reads the root when it runs, not when the signal was sent, so after two
        // changes in one turn both calls set the latest tree. A test must let events run before it
        // looks at the view.
        if (followStore)
            QObject::connect(
                store.get(), &BookmarkStore::rootChanged, view.get(),
                [this] { view->setNodes(store->root()); }, Qt::QueuedConnection);
    }

    QString path() const { return dir.filePath("bookmarks.json"); }
    bool saved() const { return QFileInfo::exists(path()); }
    // Reads the file with a second store, so it shows what was saved, not what the first store
    // holds in memory.
    BookmarkList reloaded() const { return BookmarkStore(path(), clock).root(); }

    bool show() {
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    BookmarkOutlineModel *model() const {
        // The cast is unchecked: it holds only while the view's model is the outline model itself,
        // with no proxy between.
        return static_cast<BookmarkOutlineModel *>(view->model());
    }
    QModelIndex index(const QString &name) const { return model()->indexOf(idFor(name)); }
    // In viewport coordinates, as the click helpers need. A row inside a collapsed folder has no
    // visible rectangle, so its parents must be expanded first.
    QPoint centre(const QString &name) const { return view->visualRect(index(name)).center(); }
    // A point of the viewport where no row is.
    QPoint below() const { return QPoint(40, view->viewport()->height() - 4); }

    QStringList selectedNames() const {
        QStringList names;
        for (const QModelIndex &i : view->selectionModel()->selectedRows())
            names << i.data().toString();
        // Selection order depends on how the rows were picked; sorting makes the result
        // comparable, so expected lists must be sorted too.
        names.sort();
        return names;
    }
    QStringList expandedNames() const {
        QStringList names;
        // A folder keeps its expanded state inside a collapsed parent, so names listed here need
        // not be visible.
        for (const QModelIndex &f : model()->folderIndexes())
            if (view->isExpanded(f))
                names << f.data().toString();
        names.sort();
        return names;
    }

    void click(const QString &name, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, centre(name));
    }
    // A right-click at `pos` of the viewport; the menu it opened, if any.
    QMenu *contextClick(QPoint pos) {
        // The count tells a menu opened by this click from one left by an earlier click. sendEvent
        // delivers before it returns, so a menu presented while the event is handled is already in
        // the list.
        const std::size_t before = menus.size();
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(view->viewport(), &event);
        return menus.size() > before ? menus.back().data() : nullptr;
    }
    QMenu *contextClick(const QString &name) { return contextClick(centre(name)); }
};

inline QSet<QUuid> idSet(const QString &names) {
    QSet<QUuid> ids;
    for (const QUuid &id : idsFor(names))
        ids.insert(id);
    return ids;
}

// The titles of a menu's entries, "|" for a separator.
inline QStringList titles(const QMenu *menu) {
    QStringList out;
    // A null menu gives an empty list, so the result of contextClick can be passed in directly.
    if (!menu)
        return out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

// Finds the first entry whose text matches exactly, a mnemonic "&" included; submenus are not
// searched.
inline QAction *entryTitled(const QMenu *menu, const QString &title) {
    if (!menu)
        return nullptr;
    const auto actions = menu->actions();
    const auto it = std::find_if(actions.begin(), actions.end(),
                                 [&](const QAction *a) { return a->text() == title; });
    return it == actions.end() ? nullptr : *it;
}

// A paint device that keeps what is drawn on it: the texts and the number of images.
class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}

    QStringList texts() const { return m_engine.texts; }
    int images() const { return m_engine.images; }
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        // An inch is 25.4 mm and 96 pixels, hence 254 / 960: a width of 480 gives 127 mm.
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        // Qt divides this metric by the same scale, so the ratio comes out as 1.
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Claiming all features keeps QPainter from emulating them by other drawing calls. Shapes are
    // accepted and dropped.
    struct Engine : QPaintEngine {
        QStringList texts;
        int images = 0;
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { ++images; }
        void drawImage(const QRectF &, const QImage &, const QRectF &,
                       Qt::ImageConversionFlags) override {
            ++images;
        }
        // Called once for each text item, so a string that Qt splits, for instance between fonts,
        // arrives as several texts.
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
        void drawRects(const QRectF *, int) override {}
        void drawRects(const QRect *, int) override {}
        void drawLines(const QLineF *, int) override {}
        void drawLines(const QLine *, int) override {}
        void drawEllipse(const QRectF &) override {}
        void drawPoints(const QPointF *, int) override {}
        // Tiled pixmaps are left out of the image count.
        void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
        Type type() const override { return QPaintEngine::User; }
    };
    QSize m_size;
    // Mutable because paintEngine() is const but must return a pointer QPainter can draw through.
    // Records add up over the device's life, so separate paintings need separate devices.
    mutable Engine m_engine;
};

} // namespace OutlineTest
