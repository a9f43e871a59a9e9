// Opening the icon picker (every catalog cell laid out, the visible ones drawn) and one
// keystroke in its search, against the floor of a plain icon-mode list view over a
// standard item model holding the same icons, measured in the same run.
#include "BenchSupport.h"
#include "controls/IconCatalog.h"
#include "controls/IconPickerButton.h"
#include "controls/IconPickerPopup.h"
#include "platform/SymbolIcons.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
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

// The floor: the same icons under an icon-mode list view of the picker's size, made,
// laid out and drawn. The least a plain program does: a list of the names whose
// images are made only for the cells that are drawn.
class IconNames : public QAbstractListModel {
public:
    IconNames() : m_names(IconCatalog::allIcons()) {}
    int rowCount(const QModelIndex &parent) const override {
        return parent.isValid() ? 0 : int(m_names.size());
    }
    QVariant data(const QModelIndex &index, int role) const override {
        const QString &name = m_names.at(index.row());
        switch (role) {
        case Qt::DecorationRole:
            return SymbolIcons::icon(name);
        case Qt::ToolTipRole:
        case Qt::UserRole:
            return name;
        default:
            return {};
        }
    }

private:
    QStringList m_names;
};

std::unique_ptr<QAbstractListModel> makeModel() {
    return std::make_unique<IconNames>();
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
