#include "platform/AppIcon.h"

#include "core/AppIdentity.h"
#include "platform/PanelDrawing.h"
#include "platform/SymbolIcons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIconEngine>
#include <QUrl>

#include <cstdint>

namespace AppIcon {

namespace {
// The application's tray image, drawn by the build (panel_images.inc).
struct PanelImage {
    int size;
    const uint32_t *pixels; // ARGB32 premultiplied, size × size
};
#include "panel_images.inc"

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
    // An executable in /opt/x/bin leads to /opt/x/share/icons; canonicalFilePath() then resolves
    // the "..".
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

QString traySymbol() {
    return QStringLiteral("bookmark.fill");
}

QIcon drawPanelImage(const QIcon &glyph) {
    QIcon icon;
    if (glyph.isNull())
        return icon;
    for (int size : PanelDrawing::sizes) {
        const int side = PanelDrawing::glyphSize(size);
        // In pixels whatever the screen's scale: trays get the images as they are.
        const QImage image =
            PanelDrawing::outlined(glyph.pixmap(QSize(side, side), 1.0).toImage(), size);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QIcon panelImage(const QIcon &glyph) {
    // The application's own, as it shows it at every start: drawn by the build.
    if (SymbolIcons::paletteSymbol(glyph) != traySymbol())
        return drawPanelImage(glyph);
    QIcon icon;
    for (const PanelImage &built : kPanelImages)
        icon.addPixmap(QPixmap::fromImage(QImage(reinterpret_cast<const uchar *>(built.pixels),
                                                 built.size, built.size, built.size * 4,
                                                 QImage::Format_ARGB32_Premultiplied)));
    return icon;
}

} // namespace AppIcon
