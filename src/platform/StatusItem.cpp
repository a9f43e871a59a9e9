#include "platform/StatusItem.h"

#include "core/AppIdentity.h"
#include "platform/AppIcon.h"
#include "platform/MenuPlacement.h"
#include "platform/StatusNotifierItem.h"
#include "platform/WindowActivation.h"

#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

// Whether an XEmbed tray owns its selection on our X display: the tray protocol's
// _NET_SYSTEM_TRAY_S<screen>. Asked on the application's own X connection.
class XEmbedTrayProbe {
public:
    XEmbedTrayProbe() {
#if QT_CONFIG(xcb)
        auto *x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection())
            return;
        m_connection = x11->connection();
        // The screen number is the part after the dot of DISPLAY (":0.1"), 0 without one.
        int screen = 0;
        const QString display = qEnvironmentVariable("DISPLAY");
        const qsizetype dot = display.lastIndexOf(u'.');
        if (dot > display.lastIndexOf(u':'))
            screen = display.mid(dot + 1).toInt();
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, name.size(), name.constData()), nullptr);
        if (reply) {
            m_atom = reply->atom;
            free(reply);
        }
#endif
    }

    bool available() const {
#if QT_CONFIG(xcb)
        return m_connection && m_atom;
#else
        return false;
#endif
    }

    bool trayPresent() const {
#if QT_CONFIG(xcb)
        if (!available())
            return false;
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_atom), nullptr);
        if (!reply)
            return false;
        const bool owned = reply->owner != XCB_NONE;
        free(reply);
        return owned;
#else
        return false;
#endif
    }

private:
#if QT_CONFIG(xcb)
    xcb_connection_t *m_connection = nullptr;
    xcb_atom_t m_atom = 0;
#endif
};

constexpr int kXEmbedPollInterval = 1000; // ms, only while no tray shows the item

} // namespace

// Follows the trays the desktop offers and shows the item on the best one.
class TrayHostWatch : public QObject {
    Q_OBJECT
public:
    using Surface = TrayStatusItem::Surface;

    explicit TrayHostWatch(TrayStatusItem::Options options) : m_options(std::move(options)) {
        QMetaObject::invokeMethod(this, &TrayHostWatch::attach, Qt::QueuedConnection);
    }

    ~TrayHostWatch() override { m_trayIcon.reset(); }

    Surface surface() const { return m_surface; }
    QString serviceName() const { return m_sni ? m_sni->serviceName() : QString(); }
    QIcon image() const { return m_image; }
    QMenu *menu() const { return m_menu; }
    void setObserver(std::function<void(Surface)> observer) { m_observer = std::move(observer); }

    // Takes up the bus (connecting to the session bus if none was given), exports the
    // item and starts looking for trays.
    void attach() {
        if (!m_options.bus)
            m_options.bus = QDBusConnection::sessionBus();
        m_sni = new StatusNotifierItem(*m_options.bus, this);
        if (m_menu)
            m_sni->setMenu(m_menu);
        // A host that asks the item to open its menu itself. Not on Wayland: there a
        // client cannot place a menu by the tray (the compositor puts it anywhere), and
        // the host's own menu is the one to use.
        connect(m_sni, &StatusNotifierItem::menuRequested, this, [this](const QPoint &at) {
            if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
                showMenu(QRect(at, QSize(1, 1)));
        });
        // The host's token goes to the window the click brings forward.
        connect(m_sni, &StatusNotifierItem::activationTokenProvided, this,
                &WindowActivation::offerToken);

        const QString watcher = QString::fromLatin1(StatusNotifierItem::watcherService);
        auto *names = new QDBusServiceWatcher(watcher, *m_options.bus,
                                              QDBusServiceWatcher::WatchForRegistration |
                                                  QDBusServiceWatcher::WatchForUnregistration,
                                              this);
        connect(names, &QDBusServiceWatcher::serviceRegistered, this, [this] {
            m_registered = false; // a new watcher knows nothing of us
            askWatcher();
        });
        connect(names, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            m_hostPresent = false;
            m_registered = false;
            evaluate();
        });
        // Any watcher's news of a host; no sender named, so nothing blocks on the bus.
        m_options.bus->connect(QString(), QString::fromLatin1(StatusNotifierItem::watcherPath),
                               watcher, QStringLiteral("StatusNotifierHostRegistered"), this,
                               SLOT(askWatcher()));

        if (m_options.xembed && QGuiApplication::platformName() == QLatin1String("xcb")) {
            m_xembed = std::make_unique<XEmbedTrayProbe>();
            if (m_xembed->available()) {
                m_poll = new QTimer(this);
                m_poll->setInterval(kXEmbedPollInterval);
                connect(m_poll, &QTimer::timeout, this, &TrayHostWatch::evaluate);
            }
        }
        askWatcher();
    }

    void setImage(const QIcon &image) {
        m_image = image;
        m_panelImageStale = true;
        // Drawn once a tray may show it: until the item is on the bus or in a tray,
        // nothing can read it, and its outlined sizes cost more than the menu.
        if (m_surface != Surface::none || m_registered)
            applyPanelImage();
    }

    void applyPanelImage() {
        if (!m_sni || !std::exchange(m_panelImageStale, false))
            return;
        m_panelImage = AppIcon::panelImage(m_image);
        // Named when installed, so the host can recolour it for its panel.
        const bool themed = !AppIcon::installedFile(AppIcon::symbolicName()).isEmpty();
        m_sni->setIcon(themed ? AppIcon::symbolicName() : QString(),
                       themed ? AppIcon::themeFolder() : QString(), m_panelImage);
        if (m_trayIcon)
            m_trayIcon->setIcon(trayIconImage());
    }

    void setMenu(QMenu *menu) {
        m_menu = menu;
        if (m_sni)
            m_sni->setMenu(menu);
    }

    // Below or above the item, inside the free area of its screen.
    void showMenu(QRect anchor = QRect()) {
        if (!m_menu)
            return;
        if (!anchor.isValid() && m_trayIcon)
            anchor = m_trayIcon->geometry();
        if (!anchor.isValid() || anchor.topLeft() == QPoint(0, 0))
            anchor = QRect(QCursor::pos(), QSize(1, 1));
        QScreen *screen = QGuiApplication::screenAt(anchor.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen) {
            m_menu->popup(anchor.bottomLeft());
            return;
        }
        m_menu->ensurePolished();
        m_menu->popup(
            MenuPlacement::position(m_menu->sizeHint(), anchor, screen->availableGeometry()));
    }

public slots:
    void askWatcher() {
        if (!m_options.bus || !m_options.bus->isConnected()) {
            QTimer::singleShot(0, this, [this] {
                m_hostPresent = false;
                m_asked = true;
                evaluate();
            });
            return;
        }
        readWatcherProperty(QStringLiteral("IsStatusNotifierHostRegistered"),
                            [this](const std::optional<QVariant> &value) {
                                m_hostPresent = value && value->toBool();
                                m_asked = true;
                                evaluate();
                            });
    }

private:
    // One property of the watcher, read without waiting; none when the read fails.
    void readWatcherProperty(const QString &name,
                             std::function<void(const std::optional<QVariant> &)> done) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(StatusNotifierItem::watcherService),
            QString::fromLatin1(StatusNotifierItem::watcherPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QString::fromLatin1(StatusNotifierItem::watcherService) << name;
        auto *pending = new QDBusPendingCallWatcher(m_options.bus->asyncCall(call), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this,
                [done = std::move(done)](QDBusPendingCallWatcher *w) {
                    w->deleteLater();
                    const QDBusMessage reply = w->reply();
                    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                        return done(std::nullopt);
                    done(reply.arguments().constFirst().value<QDBusVariant>().variant());
                });
    }

public slots:
    // A watcher may take the registration and still drop the item: GNOME's, when
    // reading the item fails as its session starts, says so only in its log, and the
    // icon never shows. The item looks whether the watcher lists it and registers
    // again while it does not, a few times.
    void checkRegistrationLater(std::chrono::milliseconds delay, int round) {
        QTimer::singleShot(delay, this, [this, delay, round] {
            if (round != m_registrationRound || !m_registered || !m_options.bus)
                return;
            readWatcherProperty(QStringLiteral("RegisteredStatusNotifierItems"),
                                [this, delay, round](const std::optional<QVariant> &value) {
                                    // A watcher that keeps no list has nothing to look at.
                                    if (round != m_registrationRound || !m_registered || !value)
                                        return;
                                    if (lists(value->toStringList()) || m_checksLeft-- <= 0)
                                        return;
                                    m_sni->registerWithWatcher();
                                    checkRegistrationLater(delay * 2, round);
                                });
        });
    }

    // Whether a watcher's list holds this item: by its service name or its unique
    // name, with or without the object path after it.
    bool lists(const QStringList &items) const {
        const QString names[] = {m_sni->serviceName(), m_options.bus->baseService()};
        for (const QString &item : items)
            for (const QString &name : names)
                if (!name.isEmpty() &&
                    (item == name || (item.startsWith(name) && item.at(name.size()) == u'/')))
                    return true;
        return false;
    }

    void evaluate() {
        Surface wanted = Surface::none;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        if (m_hostPresent)
            wanted = Surface::statusNotifier;
        else if (m_xembed && m_xembed->trayPresent())
            wanted = Surface::xembed;
#else
        wanted = Surface::xembed; // the platform's own status area, always there
#endif

        if (wanted != Surface::none)
            applyPanelImage();
        if (wanted == Surface::statusNotifier && !m_registered) {
            m_registered = true;
            m_sni->registerWithWatcher();
            m_checksLeft = kRegistrationRetries;
            checkRegistrationLater(m_options.registrationCheck, ++m_registrationRound);
        }
        if (wanted != m_surface) {
            if (m_surface == Surface::xembed)
                m_trayIcon.reset();
            if (wanted == Surface::xembed)
                makeTrayIcon();
            m_surface = wanted;
            if (m_observer)
                m_observer(m_surface);
        }
        if (m_poll) {
            // Qt's tray follows its own tray once docked; until then, keep looking.
            if (m_surface == Surface::none && !m_poll->isActive())
                m_poll->start();
            else if (m_surface != Surface::none)
                m_poll->stop();
        }
        if (m_asked && !m_reported && m_surface == Surface::none) {
            m_reported = true;
            const QString message = TrayStatusItem::noTrayMessage();
            if (m_options.report)
                m_options.report(message);
            else
                std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        }
        if (m_surface != Surface::none)
            m_reported = true; // said only at start, never after a tray has shown us
    }

private:
    QIcon trayIconImage() const {
#ifdef Q_OS_MACOS
        QIcon icon = m_image;
        icon.setIsMask(true); // a template image, drawn by the menu bar in its own colours
        return icon;
#else
        return m_panelImage;
#endif
    }

    void makeTrayIcon() {
        // Made only once the tray exists: Qt picks its way of showing the icon when
        // the icon is made.
        m_trayIcon = std::make_unique<QSystemTrayIcon>();
        m_trayIcon->setIcon(trayIconImage());
        m_trayIcon->setToolTip(AppIdentity::displayName());
        // Both clicks open the one menu, placed by us next to the icon; the tray is
        // given no context menu of its own, which it would open at the pointer.
        connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                        showMenu();
                });
        m_trayIcon->show();
    }

    TrayStatusItem::Options m_options;
    StatusNotifierItem *m_sni = nullptr;
    std::unique_ptr<XEmbedTrayProbe> m_xembed;
    QTimer *m_poll = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QIcon m_image;
    QIcon m_panelImage;
    bool m_panelImageStale = false;
    QPointer<QMenu> m_menu;
    Surface m_surface = Surface::none;
    bool m_hostPresent = false;
    bool m_registered = false;
    // Registrations are checked in rounds, one per registration with a watcher.
    static constexpr int kRegistrationRetries = 3;
    int m_registrationRound = 0;
    int m_checksLeft = 0;
    bool m_asked = false;
    bool m_reported = false;
    std::function<void(Surface)> m_observer;
};

TrayStatusItem::TrayStatusItem() : TrayStatusItem(Options{}) {}

TrayStatusItem::TrayStatusItem(Options options)
    : m_watch(std::make_unique<TrayHostWatch>(std::move(options))) {}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setImage(const QIcon &image) {
    m_watch->setImage(image);
}

QIcon TrayStatusItem::image() const {
    return m_watch->image();
}

void TrayStatusItem::setMenu(QMenu *menu) {
    m_watch->setMenu(menu);
}

QMenu *TrayStatusItem::menu() const {
    return m_watch->menu();
}

TrayStatusItem::Surface TrayStatusItem::surface() const {
    return m_watch->surface();
}

QString TrayStatusItem::serviceName() const {
    return m_watch->serviceName();
}

void TrayStatusItem::setSurfaceObserver(std::function<void(Surface)> observer) {
    m_watch->setObserver(std::move(observer));
}

void TrayStatusItem::showMenu() {
    m_watch->showMenu();
}

QString TrayStatusItem::noTrayMessage() {
    return QStringLiteral("%1: no system tray is running, so its menu cannot be shown yet; it "
                          "appears as soon as a tray (a StatusNotifierItem host or an XEmbed "
                          "system tray) starts.")
        .arg(AppIdentity::displayName());
}

#include "StatusItem.moc"
