#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class DBusMenuExporter;
class QMenu;

// The wire types of org.kde.StatusNotifierItem: images as ARGB32 in network byte
// order, and the tooltip.
struct SniIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using SniIconPixmapList = QList<SniIconPixmap>;

struct SniToolTip {
    QString iconName;
    SniIconPixmapList iconPixmaps;
    QString title;
    QString description;
};

QDBusArgument &operator<<(QDBusArgument &arg, const SniIconPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniIconPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &tip);

Q_DECLARE_METATYPE(SniIconPixmap)
Q_DECLARE_METATYPE(SniIconPixmapList)
Q_DECLARE_METATYPE(SniToolTip)

// The application's item for tray hosts that speak StatusNotifierItem over D-Bus
// (panels of most desktops, Wayland ones included). The host draws the item from its
// icon name (looked up in our own icon folder first, so it can recolour a symbolic
// icon to suit the panel) or its images, and draws the exported menu itself, on
// either click.
class StatusNotifierItem : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(SniIconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(SniIconPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(SniIconPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menuPath)
public:
    static constexpr const char *objectPath = "/StatusNotifierItem";
    static constexpr const char *watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *watcherPath = "/StatusNotifierWatcher";

    explicit StatusNotifierItem(const QDBusConnection &connection, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Takes the item's bus name and exports the item and its menu; false when the
    // connection refuses (no bus).
    bool start();
    // Asks the watcher, if there is one, to show the item; its answer is not awaited.
    void registerWithWatcher();
    // The name hosts reach the item by ("org.kde.StatusNotifierItem-<pid>-<n>").
    QString serviceName() const { return m_serviceName; }

    void setMenu(QMenu *menu);
    void setIcon(const QString &iconName, const QString &themePath, const QIcon &image);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const;
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconThemePath() const { return m_themePath; }
    QString iconName() const { return m_iconName; }
    SniIconPixmapList iconPixmap() const { return m_pixmaps; }
    QString emptyName() const { return {}; }
    SniIconPixmapList noPixmaps() const { return {}; }
    SniToolTip toolTip() const;
    // Hosts then open the menu on a plain click too, the same one as on a context click.
    // Some read it only to send Activate all the same, and open their menu when that
    // fails: so Activate fails while a host draws the menu (it has read its layout).
    bool itemIsMenu() const { return true; }
    QDBusObjectPath menuPath() const;

    static SniIconPixmapList pixmapsOf(const QIcon &icon);

public slots:
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString &orientation);
    // A Wayland host's token for the window this click brings forward.
    Q_SCRIPTABLE void ProvideXdgActivationToken(const QString &token);

signals:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString &status);

    // A host asked the item itself to show its menu at this point of the screen
    // (one that does not draw the exported menu).
    void menuRequested(const QPoint &at);
    // The host handed over an activation token.
    void activationTokenProvided(const QString &token);

private:
    QDBusConnection m_connection;
    QString m_serviceName;
    bool m_started = false;
    DBusMenuExporter *m_menu = nullptr;
    QString m_iconName;
    QString m_themePath;
    SniIconPixmapList m_pixmaps;
};
