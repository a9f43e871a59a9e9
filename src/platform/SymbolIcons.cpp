#include "platform/SymbolIcons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QStringTokenizer>
#include <QSvgRenderer>

#include <utility>

// Q_INIT_RESOURCE declares a function in the enclosing namespace, so it stays out
// of any: the resource lives in a static library and must be pulled in by name.
static void initSymbolResource() {
    Q_INIT_RESOURCE(symbols);
}

namespace {

struct SymbolMap {
    QHash<QString, QString> resources; // symbol name -> resource path of its SVG
    QStringList names;
};

const SymbolMap &symbolMap() {
    static const SymbolMap map = [] {
        initSymbolResource();
        SymbolMap m;
        QFile file(QStringLiteral(":/symbols/icon-map.tsv"));
        if (!file.open(QIODevice::ReadOnly))
            return m;
        // Read at every start: one pass over views of the text, no list per line.
        const QString text = QString::fromUtf8(file.readAll());
        bool header = true;
        for (QStringView line : QStringTokenizer(text, u'\n')) {
            line = line.trimmed();
            if (std::exchange(header, false) || line.isEmpty())
                continue;
            const qsizetype tab = line.indexOf(u'\t');
            if (tab <= 0)
                continue;
            const QStringView rest = line.mid(tab + 1);
            const QString name = line.left(tab).toString();
            if (m.resources.contains(name))
                continue;
            m.resources.insert(name, QStringLiteral(":/symbols/") +
                                         rest.left(rest.indexOf(u'\t')).toString() +
                                         QStringLiteral(".svg"));
            m.names << name;
        }
        return m;
    }();
    return map;
}

QString resourceFor(const QString &name) {
    return symbolMap().resources.value(name);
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

    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal s = side * dpr;
        const QRectF target((image.width() - s) / 2, (image.height() - s) / 2, s, s);
        renderer.render(&painter, target);
        // Keep the glyph's coverage, take the colour from the tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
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

// One icon per name, tint and use, so a menu of thousands of entries shares a few.
QIcon cachedIcon(const QString &name, const QColor &tint, bool forMenu) {
    const QString resource = resourceFor(name);
    if (resource.isEmpty())
        return {};
    static QHash<QString, QIcon> cache;
    QString key = name;
    if (tint.isValid())
        key += u'\t' + QString::number(tint.rgba(), 16);
    if (forMenu)
        key += QStringLiteral("\tmenu");
    auto it = cache.constFind(key);
    if (it == cache.constEnd())
        it = cache.insert(key, QIcon(new SymbolIconEngine(resource, tint, forMenu)));
    return *it;
}

} // namespace

namespace SymbolIcons {

bool exists(const QString &name) {
    return symbolMap().resources.contains(name);
}

const QStringList &names() {
    return symbolMap().names;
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

} // namespace SymbolIcons
