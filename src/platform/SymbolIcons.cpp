#include "platform/SymbolIcons.h"

#include "platform/SymbolDrawing.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <utility>

// Q_INIT_RESOURCE declares a function in the enclosing namespace, so it stays out
// of any: the resource lives in a static library and must be pulled in by name.
static void initSymbolResource() {
    Q_INIT_RESOURCE(symbols);
}

namespace {

struct Symbol {
    const char *name; // as bookmarks name it
    const char *file; // its SVG in the resource, without ".svg"
};

// The icon map, in its order; built into the program so that no start parses it.
constexpr Symbol kSymbols[] = {
#include "symbol_table.inc"
};

// Each symbol as hosts that draw our menus get it, drawn and packed by the build, in
// kSymbols' order.
struct MenuImage {
    const char *name;
    const unsigned char *png;
    qsizetype size;
};
#include "menu_symbol_images.inc"
static_assert(std::size(kMenuImages) == std::size(kSymbols));

// kSymbols' indexes in name order (byte order, which for these ASCII names is the
// order QLatin1StringView::compare uses), for lookups.
constexpr auto kByName = [] {
    std::array<quint16, std::size(kSymbols)> order{};
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint16(i);
    std::sort(order.begin(), order.end(), [](quint16 a, quint16 b) {
        return std::string_view(kSymbols[a].name) < std::string_view(kSymbols[b].name);
    });
    return order;
}();

const Symbol *find(QStringView name) {
    const auto it =
        std::lower_bound(kByName.begin(), kByName.end(), name, [](quint16 index, QStringView key) {
            return QLatin1StringView(kSymbols[index].name).compare(key) < 0;
        });
    if (it == kByName.end() || QLatin1StringView(kSymbols[*it].name) != name)
        return nullptr;
    return &kSymbols[*it];
}

QString resourceFor(const QString &name) {
    static const bool registered = [] {
        initSymbolResource();
        return true;
    }();
    Q_UNUSED(registered);
    const Symbol *symbol = find(name);
    if (!symbol)
        return {};
    return QStringLiteral(":/symbols/") + QLatin1StringView(symbol->file) + QStringLiteral(".svg");
}

QPixmap render(const QString &resource, QSize size, const QColor &tint, qreal dpr) {
    const int side = std::min(size.width(), size.height());
    if (resource.isEmpty() || side <= 0)
        return {};
    if (dpr <= 0)
        dpr = 1.0;
    const QString cacheKey = QStringLiteral("symbol:%1:%2x%3:%4:%5")
                                 .arg(resource)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(tint.rgba(), 8, 16)
                                 .arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached))
        return cached;

    QImage image = SymbolDrawing::draw(resource, size * dpr, tint);
    if (image.isNull())
        return {};
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(dpr);
    QPixmapCache::insert(cacheKey, pixmap);
    return pixmap;
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString resource, QColor tint, bool forMenu)
        : m_resource(std::move(resource)), m_tint(std::move(tint)), m_forMenu(forMenu) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, dpr));
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        return render(m_resource, size, colour(mode), scale);
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        // Tray hosts take the icon at one of these; any other size is drawn too.
        return {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    }
    QString key() const override { return QStringLiteral("SymbolIconEngine"); }
    QIconEngine *clone() const override {
        return new SymbolIconEngine(m_resource, m_tint, m_forMenu);
    }
    bool isNull() override { return false; }

private:
    QColor colour(QIcon::Mode mode) const {
        if (m_tint.isValid()) {
            if (mode != QIcon::Disabled)
                return m_tint;
            QColor faded = m_tint;
            faded.setAlphaF(faded.alphaF() * 0.4f);
            return faded;
        }
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::Text);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case QIcon::Active:
            return palette.color(QPalette::Active,
                                 m_forMenu ? QPalette::HighlightedText : QPalette::Text);
        default:
            return palette.color(QPalette::Active, QPalette::Text);
        }
    }

    QString m_resource;
    QColor m_tint;
    bool m_forMenu;
};

// The names of the icons that take the palette's colours, by cache key (which every
// copy of an icon shares).
QHash<qint64, QString> &paletteSymbols() {
    static QHash<qint64, QString> names;
    return names;
}

// One icon per name, tint and use, so a menu of thousands of entries shares a few.
QIcon cachedIcon(const QString &name, const QColor &tint, bool forMenu) {
    // Only names of the map are ever cached, so a cached key needs no lookup.
    static QHash<QString, QIcon> cache;
    QString key = name;
    if (tint.isValid())
        key += u'\t' + QString::number(tint.rgba(), 16);
    if (forMenu)
        key += QStringLiteral("\tmenu");
    auto it = cache.constFind(key);
    if (it == cache.constEnd()) {
        const QString resource = resourceFor(name);
        if (resource.isEmpty())
            return {};
        it = cache.insert(key, QIcon(new SymbolIconEngine(resource, tint, forMenu)));
        if (!tint.isValid())
            paletteSymbols().insert(it->cacheKey(), name);
    }
    return *it;
}

} // namespace

namespace SymbolIcons {

bool exists(const QString &name) {
    return find(name) != nullptr;
}

const QStringList &names() {
    static const QStringList all = [] {
        QStringList list;
        list.reserve(qsizetype(std::size(kSymbols)));
        for (const Symbol &symbol : kSymbols)
            list << QString::fromLatin1(symbol.name);
        return list;
    }();
    return all;
}

QPixmap pixmap(const QString &name, int size, const QColor &tint, qreal devicePixelRatio) {
    return render(resourceFor(name), QSize(size, size), tint, devicePixelRatio);
}

QIcon icon(const QString &name, const QColor &tint) {
    return cachedIcon(name, tint, false);
}

QIcon menuIcon(const QString &name) {
    return cachedIcon(name, QColor(), true);
}

QString paletteSymbol(const QIcon &icon) {
    return paletteSymbols().value(icon.cacheKey());
}

QByteArray hostMenuImage(const QString &name) {
    const Symbol *symbol = find(name);
    if (!symbol)
        return {};
    const MenuImage &image = kMenuImages[symbol - kSymbols];
    // Made from the same list as kSymbols, in its order.
    if (std::string_view(image.name) != symbol->name)
        return {};
    return QByteArray::fromRawData(reinterpret_cast<const char *>(image.png), image.size);
}

} // namespace SymbolIcons
