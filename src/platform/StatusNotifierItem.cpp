/*
 * Publishes the application's tray item on D-Bus and asks the desktop's watcher to show it.
 * start() exports the object, then the menu, then takes the bus name; registerWithWatcher() runs
 * it first if needed and passes that name on. Hosts read the icon, title and menu path as
 * properties, and setIcon() refreshes the stored values before signalling the change. Clicks come
 * back as slot calls, which either become menuRequested or are refused so that the host shows the
 * exported menu.
 */
#include "platform/StatusNotifierItem.h"

#include "core/AppIdentity.h"
#include "platform/DBusMenuExporter.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QImage>
#include <QPoint>
#include <QtEndian>

// The order written here is the wire signature (iiay): width, height, then the pixel bytes. The
// reader below must take the fields in the same order.
QDBusArgument &operator<<(QDBusArgument &arg, const SniIconPixmap &pixmap) {
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.bytes;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniIconPixmap &pixmap) {
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.bytes;
    arg.endStructure();
    return arg;
}

// Wire signature (sa(iiay)ss); the image list relies on the pixmap operators above.
QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &tip) {
    arg.beginStructure();
    arg << tip.iconName << tip.iconPixmaps << tip.title << tip.description;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &tip) {
    arg.beginStructure();
    arg >> tip.iconName >> tip.iconPixmaps >> tip.title >> tip.description;
    arg.endStructure();
    return arg;
}

namespace {
// Incremented before use, so the process's first item is named with 1 and a second gets a
// different bus name.
int g_itemCount = 0;

void registerTypes() {
    // The static initialiser runs once per process, however many items are made. QtDBus can
    // marshal these types only after they are registered.
    static const bool done = [] {
        qDBusRegisterMetaType<SniIconPixmap>();
        qDBusRegisterMetaType<SniIconPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    Q_UNUSED(done);
}
} // namespace

StatusNotifierItem::StatusNotifierItem(const QDBusConnection &connection, QObject *parent)
    : QObject(parent), m_connection(connection),
      m_serviceName(QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(++g_itemCount)) {
    registerTypes();
    m_menu = new DBusMenuExporter(m_connection, this);
}

StatusNotifierItem::~StatusNotifierItem() {
    // An item that never started has exported nothing under this path or name, so there is nothing
    // to withdraw.
    if (m_started) {
        m_connection.unregisterObject(QString::fromLatin1(objectPath));
        m_connection.unregisterService(m_serviceName);
    }
}

bool StatusNotifierItem::start() {
    if (m_started)
        return true;
    if (!m_connection.isConnected())
        return false;
    // The properties carry no scriptable mark, hence ExportAllProperties; of the slots and signals
    // only the Q_SCRIPTABLE ones go out, so menuRequested stays inside the process.
    if (!m_connection.registerObject(QString::fromLatin1(objectPath), this,
                                     QDBusConnection::ExportScriptableContents |
                                         QDBusConnection::ExportAllProperties))
        return false;
    // The name comes last, so whoever sees it appear finds the item and its menu already there. On
    // failure the path is freed and m_started stays false, which lets a later call try again.
    if (!m_menu->start() || !m_connection.registerService(m_serviceName)) {
        m_connection.unregisterObject(QString::fromLatin1(objectPath));
        return false;
    }
    m_started = true;
    return true;
}

void StatusNotifierItem::registerWithWatcher() {
    if (!m_started && !start())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
        QString::fromLatin1(watcherService), QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    m_connection.asyncCall(call); // nothing waits for the answer
}

void StatusNotifierItem::setMenu(QMenu *menu) {
    m_menu->setMenu(menu);
}

void StatusNotifierItem::setIcon(const QString &iconName, const QString &themePath,
                                 const QIcon &image) {
    m_iconName = iconName;
    m_themePath = themePath;
    m_pixmaps = pixmapsOf(image);
    // Sent after all three fields are set, because a host answers it by reading the properties
    // again.
    emit NewIcon();
}

QString StatusNotifierItem::title() const {
    return AppIdentity::displayName();
}

QString StatusNotifierItem::id() const {
    return AppIdentity::bundleIdentifier();
}

SniToolTip StatusNotifierItem::toolTip() const {
    return SniToolTip{
        .iconName = QString(), .iconPixmaps = {}, .title = title(), .description = QString()};
}

QDBusObjectPath StatusNotifierItem::menuPath() const {
    return QDBusObjectPath(QString::fromLatin1(DBusMenuExporter::objectPath));
}

SniIconPixmapList StatusNotifierItem::pixmapsOf(const QIcon &icon) {
    SniIconPixmapList list;
    if (icon.isNull())
        return list;
    for (int size : {16, 22, 24, 32, 48}) {
        QImage image =
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // Keeping the aspect ratio can leave one side shorter: a 16×8 image scaled for 22 becomes
        // 22×11. The code below therefore uses the image's own width and height, here 22 × 11 × 4
        // = 968 bytes.
        if (image.size() != QSize(size, size))
            image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32);
        QByteArray bytes(image.width() * image.height() * 4, Qt::Uninitialized);
        auto *out = reinterpret_cast<quint32 *>(bytes.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        list.append({image.width(), image.height(), bytes});
    }
    return list;
}

void StatusNotifierItem::ContextMenu(int x, int y) {
    emit menuRequested(QPoint(x, y));
}

void StatusNotifierItem::Activate(int x, int y) {
    // Only a call that came over the bus can be answered with an error; a direct call goes on to
    // menuRequested.
    if (calledFromDBus() && m_menu->layoutRead()) {
        // The item is its menu, and the host draws it: it shows it on this error.
        sendErrorReply(QDBusError::NotSupported,
                       QStringLiteral("The item has no action of its own; it shows its menu."));
        return;
    }
    emit menuRequested(QPoint(x, y));
}

void StatusNotifierItem::SecondaryActivate(int, int) {}

void StatusNotifierItem::Scroll(int, const QString &) {}

void StatusNotifierItem::ProvideXdgActivationToken(const QString &token) {
    emit activationTokenProvided(token);
}
