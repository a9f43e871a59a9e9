// Opening the icon picker (every catalog cell laid out, the visible ones drawn) and one
// keystroke in its search, against the floor of a plain icon-mode list view over a
// standard item model holding the same icons, measured in the same run.
#include "BenchSupport.h"
#include "controls/IconCatalog.h"
#include "controls/IconPickerButton.h"
#include "controls/IconPickerPopup.h"
#include "platform/SymbolIcons.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// Draws the whole window now, as its first frame on screen would.
void drawOnce(QWidget *window) {
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    window->render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

struct PickerHost {
    QWidget window;
    IconPickerButton *button = new IconPickerButton;
    PickerHost() {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(button);
        window.resize(420, 80);
        window.show();
        QCoreApplication::processEvents();
    }
};

void closePopup(IconPickerButton *button) {
    if (button->popup())
        button->popup()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_PickerOpen(benchmark::State &state) {
    PickerHost host;
    host.button->setSelection(QStringLiteral("folder"));
    size_t cells = 0;
    for (auto _ : state) {
        host.button->togglePicker();
        IconPickerPopup *popup = host.button->popup();
        drawOnce(popup);
        cells = popup->grid()->gridLayout().cells.size();
        closePopup(host.button);
    }
    state.counters["cells"] = double(cells);
}

void BM_PickerSearchKeystroke(benchmark::State &state) {
    PickerHost host;
    host.button->togglePicker();
    IconPickerPopup *popup = host.button->popup();
    QLineEdit *search = popup->searchField();
    search->setText(QStringLiteral("l"));
    bool longer = true;
    for (auto _ : state) {
        // One key typed, then one erased: "l" -> "lo" -> "l" ...
        search->setText(longer ? QStringLiteral("lo") : QStringLiteral("l"));
        longer = !longer;
        drawOnce(popup);
    }
    closePopup(host.button);
}

// The floor: the same icons in a standard model under an icon-mode list view of the
// picker's size, made, laid out and drawn.
std::unique_ptr<QStandardItemModel> makeModel() {
    auto model = std::make_unique<QStandardItemModel>();
    for (const QString &name : IconCatalog::allIcons()) {
        auto *item = new QStandardItem(SymbolIcons::icon(name), QString());
        item->setData(name, Qt::ToolTipRole);
        item->setData(name, Qt::UserRole);
        model->appendRow(item);
    }
    return model;
}

std::unique_ptr<QListView> makeView(QAbstractItemModel *model) {
    auto view = std::make_unique<QListView>();
    view->setWindowFlags(Qt::Popup);
    view->setViewMode(QListView::IconMode);
    view->setIconSize(QSize(18, 18));
    view->setGridSize(QSize(48, 48));
    view->setUniformItemSizes(true);
    view->setResizeMode(QListView::Adjust);
    view->setFixedSize(400, 360);
    view->setModel(model);
    return view;
}

void BM_FloorOpen(benchmark::State &state) {
    int rows = 0;
    for (auto _ : state) {
        auto model = makeModel();
        auto view = makeView(model.get());
        view->show();
        view->doItemsLayout();
        drawOnce(view.get());
        rows = model->rowCount();
    }
    state.counters["cells"] = rows;
}

void BM_FloorSearchKeystroke(benchmark::State &state) {
    auto model = makeModel();
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(model.get());
    proxy.setFilterRole(Qt::UserRole);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    auto view = makeView(&proxy);
    view->show();
    proxy.setFilterFixedString(QStringLiteral("l"));
    bool longer = true;
    for (auto _ : state) {
        proxy.setFilterFixedString(longer ? QStringLiteral("lo") : QStringLiteral("l"));
        longer = !longer;
        view->doItemsLayout();
        drawOnce(view.get());
    }
}

BENCHMARK(BM_PickerOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickerSearchKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorSearchKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    BenchSupport::useOffscreenUnlessSet();
    // The picker reads the language preference; a private folder keeps the user's out of it.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    BenchSupport::RatioReporter reporter({{"BM_PickerOpen", "BM_FloorOpen"},
                                          {"BM_PickerSearchKeystroke", "BM_FloorSearchKeystroke"}});
    return BenchSupport::runBenchmarks(argc, argv, reporter);
}
