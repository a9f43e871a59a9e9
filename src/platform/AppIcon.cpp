#include "platform/AppIcon.h"

#include "core/AppIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QUrl>

#include <cmath>

namespace AppIcon {

namespace {
const QColor kGlyph(0xf4, 0xf4, 0xf4);
const QColor kOutline(0x16, 0x16, 0x16, 0xe6);

QPixmap outlined(const QIcon &glyph, int size) {
    // The outline is the glyph's shape widened by drawing it a little off centre all
    // round in the dark colour; the glyph goes on top in the light one.
    const int ring = std::max(1, int(std::lround(size / 16.0)));
    const int inner = size - 2 * ring;
    QImage shape = glyph.pixmap(QSize(inner, inner))
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (shape.isNull())
        return {};
    auto tinted = [&](const QColor &colour) {
        QImage out = shape;
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), colour);
        return out;
    };
    const QImage dark = tinted(kOutline);
    const QImage light = tinted(kGlyph);
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    const QPoint origin((size - shape.width()) / 2, (size - shape.height()) / 2);
    for (int dy = -ring; dy <= ring; ++dy)
        for (int dx = -ring; dx <= ring; ++dx)
            if (dx * dx + dy * dy <= ring * ring + 1)
                painter.drawImage(origin + QPoint(dx, dy), dark);
    painter.drawImage(origin, light);
    painter.end();
    return QPixmap::fromImage(canvas);
}
// The built-in colour icon, read and parsed the first time a window or a view draws
// it rather than at start: until a window opens nothing shows it, and reading it
// loads the SVG icon engine.
class BuiltInIconEngine final : public QIconEngine {
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    // At the size asked, in device pixels: the icon that asks has applied its scale.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return loaded().pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return loaded().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return loaded().availableSizes(mode, state);
    }
    bool isNull() override { return false; } // built in
    QString key() const override { return QStringLiteral("BuiltInIconEngine"); }
    QIconEngine *clone() const override { return new BuiltInIconEngine; }

private:
    static const QIcon &loaded() {
        static const QIcon icon(QStringLiteral(":/app-icon/app.svg"));
        return icon;
    }
};
} // namespace

QString name() {
    return AppIdentity::bundleIdentifier();
}

QString symbolicName() {
    return name() + QStringLiteral("-symbolic");
}

QString themeFolder() {
    const QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        return {};
    const QFileInfo folder(dir + QStringLiteral("/../share/icons"));
    return folder.isDir() ? folder.canonicalFilePath() : QString();
}

QString installedFile(const QString &iconName) {
    const QString folder = themeFolder();
    if (folder.isEmpty())
        return {};
    const QString file =
        folder + QStringLiteral("/hicolor/scalable/apps/") + iconName + QStringLiteral(".svg");
    return QFileInfo(file).isFile() ? file : QString();
}

QString notificationIcon() {
    const QString file = installedFile(name());
    return file.isEmpty() ? name() : QUrl::fromLocalFile(file).toString();
}

QIcon image() {
    return QIcon(new BuiltInIconEngine);
}

QIcon panelImage(const QIcon &glyph) {
    QIcon icon;
    if (glyph.isNull())
        return icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        const QPixmap pixmap = outlined(glyph, size);
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace AppIcon
