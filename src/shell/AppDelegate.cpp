#include "shell/AppDelegate.h"

#include "core/BookmarkStore.h"
#include "core/CommandExecutor.h"
#include "core/ExecHistoryStore.h"
#include "core/Localization.h"
#include "core/Preferences.h"
#include "core/SettingsState.h"
#include "platform/AppIcon.h"
#include "platform/DesktopNotifications.h"
#include "platform/EditMenu.h"
#include "platform/FixedWindow.h"
#include "platform/StatusItem.h"
#include "platform/SymbolIcons.h"
#include "platform/WindowActivation.h"
#include "shell/NetworkModule.h"
#include "shell/ResultNotification.h"
#include "shell/RootViews.h"
#include "shell/ShellWindow.h"
#include "shell/UpdateChecker.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

namespace {
AppDelegate *g_instance = nullptr;
// Room left for the title bar and borders the window manager adds around a window.
const QSize kFrameAllowance(16, 48);

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The screen a new window opens on: the one under the pointer, where the user just
// chose the menu entry.
QScreen *screenForNewWindow() {
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

// `wanted` made to fit the free area of the screen (the panels left out), but never
// below `minimum`.
QSize fitted(const QSize &wanted, const QSize &minimum, const QScreen *screen) {
    if (!screen)
        return wanted.expandedTo(minimum);
    const QSize room = (screen->availableGeometry().size() - kFrameAllowance).expandedTo({1, 1});
    return wanted.boundedTo(room).expandedTo(minimum);
}
constexpr int kUpdateCheckInterval = 60 * 60 * 1000; // hourly; the check has its own daily gate
// The first check waits until a tray host has had time to show the icon and read its
// menu: loading the network and TLS code any earlier delays the icon itself.
constexpr int kFirstUpdateCheckDelay = 2000;
} // namespace

// Each window's row: its size, whether the user may resize it, its title and its view.
struct AppDelegate::WindowKind {
    const char *titleKey;
    QSize size;
    QSize minimumSize; // only for a resizable window
    bool resizable;
    QWidget *(*makeRootView)();
    // A window of fixed size that grows to its content's preferred size (a form laid
    // out for its texts); the others grow only to their content's minimum.
    bool fitsContent = false;
};

struct AppDelegate::WindowKinds {
    WindowKind management, settings, feedback;
};

const AppDelegate::WindowKinds &AppDelegate::windowKinds() {
    static const WindowKinds kinds{
        {"window.management", {760, 780}, {680, 600}, true, &makeManagementView},
        {"settings.title", {500, 520}, {}, false, &makeSettingsSheet},
        {"feedback.title", {420, 340}, {}, false, &makeFeedbackView, true},
    };
    return kinds;
}

AppDelegate::AppDelegate() : AppDelegate(Environment{}) {}

AppDelegate::AppDelegate(Environment environment)
    : m_environment(std::move(environment)),
      m_localization(m_environment.localization ? m_environment.localization
                                                : &LocalizationManager::shared()) {
    if (!g_instance)
        g_instance = this;
}

AppDelegate::~AppDelegate() {
    if (g_instance == this)
        g_instance = nullptr;
    for (ShellWindow *window :
         {m_managementWindow.data(), m_settingsWindow.data(), m_feedbackWindow.data()})
        delete window;
}

AppDelegate *AppDelegate::instance() {
    return g_instance;
}

BookmarkStore &AppDelegate::store() {
    if (!m_store)
        m_store = m_environment.store ? &m_environment.store() : &BookmarkStore::shared();
    return *m_store;
}

void AppDelegate::applicationDidFinishLaunching() {
    if (m_statusItem)
        return; // launching happens once
    // The status item with its image; an item without a button still gets its menu.
    m_statusItem = m_environment.makeStatusItem ? m_environment.makeStatusItem()
                                                : std::make_unique<TrayStatusItem>();
    if (m_statusItem->hasButton())
        m_statusItem->setImage(SymbolIcons::icon(AppIcon::traySymbol()));
    setupMainMenu();
    // The first build of the status menu loads the bookmark file.
    buildMenu();
    // The automatic update check every hour, and the first one shortly after the
    // start, once the icon is up: its network code is loaded only then.
    QTimer::singleShot(kFirstUpdateCheckDelay, this, &AppDelegate::checkForUpdates);
    startUpdateTimer();
    requestNotificationAuthorization();
    // Later changes of the tree and of the language rebuild the menu. Queued: the
    // handlers read the shared objects again in a later turn than the change, never
    // from inside it (a bookmark's own click changes the tree, and a rebuild there
    // would delete the entry still delivering it).
    connect(&store(), &BookmarkStore::rootChanged, this, &AppDelegate::buildMenu,
            Qt::QueuedConnection);
    connect(m_localization, &LocalizationManager::languageChanged, this,
            &AppDelegate::languageDidChange, Qt::QueuedConnection);
}

void AppDelegate::setupMainMenu() {
#ifdef Q_OS_MACOS
    // Text fields there get their editing keys through the main menu.
    if (!m_mainMenu)
        m_mainMenu = EditMenu::makeMenuBar();
#endif
    // Elsewhere the text widgets answer the standard editing keys themselves.
}

void AppDelegate::buildMenu() {
    if (!m_statusItem)
        return;
    const bool first = !m_statusMenu;
    if (first)
        m_statusMenu = std::make_unique<QMenu>();
    // Later builds bring the one menu up to date in place, touching only what changed
    // in what it shows; the item (and a tray host) follow its changes.
    StatusMenuBuilder(*m_localization, *this)
        .show(*m_statusMenu, store().sharedRoot(), m_availableUpdate);
    if (first)
        m_statusItem->setMenu(m_statusMenu.get());
    ++m_menuBuildCount;
    emit menuBuilt();
}

void AppDelegate::languageDidChange() {
    buildMenu();
    const auto &kinds = windowKinds();
    if (m_managementWindow)
        m_managementWindow->setWindowTitle(m_localization->string(kinds.management.titleKey));
    if (m_settingsWindow) {
        m_settingsWindow->setWindowTitle(m_localization->string(kinds.settings.titleKey));
        fitFixedWindow(m_settingsWindow, kinds.settings, m_settingsWindow->screen());
    }
    if (m_feedbackWindow) {
        m_feedbackWindow->setWindowTitle(m_localization->string(kinds.feedback.titleKey));
        fitFixedWindow(m_feedbackWindow, kinds.feedback, m_feedbackWindow->screen());
    }
}

void AppDelegate::notifyUpdate(const UpdateInfo &info) {
    m_availableUpdate = info;
    buildMenu();
}

void AppDelegate::checkForUpdates() {
    auto found = [self = QPointer<AppDelegate>(this)](std::optional<UpdateInfo> info) {
        if (info && self)
            self->notifyUpdate(*info);
    };
    if (m_environment.checkIfNeeded) {
        m_environment.checkIfNeeded(found);
        return;
    }
    // Most starts of a day find the check done: then nothing of the network code loads.
    if (!UpdateChecker::isDue(Preferences::shared(), Clock::system()))
        return;
    if (const NetworkModule::Services *network = NetworkModule::services())
        network->checkIfNeeded(found);
}

void AppDelegate::startUpdateTimer() {
    if (m_updateTimer)
        return;
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(kUpdateCheckInterval);
    m_updateTimer->setSingleShot(false);
    connect(m_updateTimer, &QTimer::timeout, this, &AppDelegate::checkForUpdates);
    m_updateTimer->start();
}

DesktopNotifications &AppDelegate::notifications() {
    return m_environment.notifications ? *m_environment.notifications
                                       : DesktopNotifications::shared();
}

SettingsState &AppDelegate::settings() {
    return m_environment.settings ? *m_environment.settings : SettingsState::shared();
}

void AppDelegate::requestNotificationAuthorization() {
    DesktopNotifications &center = notifications();
    connect(&center, &DesktopNotifications::activated, this, &AppDelegate::notificationClicked,
            Qt::UniqueConnection);
    center.requestAuthorization();
}

void AppDelegate::executeItem(const BookmarkItem &item) {
    // Counted and saved before the command starts, whatever comes of it.
    store().recordClick(item.id);
    // The history is kept even when the delegate is gone by the time the run ends.
    std::function<ExecHistoryStore &()> history = m_environment.history;
    if (!history)
        history = []() -> ExecHistoryStore & { return ExecHistoryStore::shared(); };
    const Clock *clock = m_environment.clock ? m_environment.clock : &Clock::system();
    CommandExecutor::execute(
        item, [self = QPointer<AppDelegate>(this), history, clock, item](const ExecResult &result) {
            const ExecRecord record{.id = QUuid::createUuid(),
                                    .bookmarkName = item.name,
                                    .bookmarkIcon = item.icon,
                                    .command = item.command,
                                    .output = result.output,
                                    .exitCode = result.exitCode,
                                    .executedAt = clock->now()};
            history().add(record);
            // The notification gets the whole output; the history may keep a shortened copy.
            if (self && ResultNotification::isWanted(record))
                self->sendNotification(record);
        });
}

void AppDelegate::sendNotification(const ExecRecord &record) {
    const ResultNotification n = ResultNotification::compose(record);
    notifications().post(n.identifier, n.title, n.body, n.playSound);
}

void AppDelegate::notificationClicked() {
    // Set before the window is asked for, so an open window switches and a new one
    // opens on History.
    settings().setSelectedTab(QStringLiteral("history"));
    openSettings();
}

void AppDelegate::openUpdatePage() {
    if (!m_availableUpdate)
        return;
    if (m_environment.installUpdate) {
        m_environment.installUpdate(m_availableUpdate->releaseURL);
        return;
    }
    const NetworkModule::Services *network = m_environment.updater ? nullptr
                                                                   : NetworkModule::services();
    if (!m_environment.updater && !network)
        return;
    UpdateInstaller &updater = m_environment.updater ? *m_environment.updater : network->updater();
    // The menu shows no progress; whoever installed before gets no more reports.
    updater.onStateChange = [](const UpdateInstaller::State &) {};
    // A failed attempt would otherwise keep the updater from starting again.
    if (updater.state().kind == UpdateInstaller::State::Kind::failed)
        updater.resetToIdle();
    updater.install(m_availableUpdate->releaseURL);
}

void AppDelegate::openManagement() {
    openWindow(m_managementWindow, windowKinds().management);
}

void AppDelegate::openSettings() {
    openWindow(m_settingsWindow, windowKinds().settings);
}

void AppDelegate::openFeedback() {
    openWindow(m_feedbackWindow, windowKinds().feedback);
}

void AppDelegate::terminate() {
    if (m_environment.terminate)
        m_environment.terminate();
    else
        QCoreApplication::quit();
}

void AppDelegate::showApplication(const QString &activationToken) {
    WindowActivation::offerToken(activationToken);
    // The management window last, so it ends on top with the focus (and the token).
    QList<QWidget *> shown;
    for (ShellWindow *window :
         {m_feedbackWindow.data(), m_settingsWindow.data(), m_managementWindow.data()}) {
        if (!window)
            continue;
        shown << window;
        // A sheet or alert open on the window comes along, above it.
        for (QWidget *child : window->findChildren<QWidget *>())
            if (child->isWindow() && child->isVisible() &&
                (child->windowType() == Qt::Dialog || child->windowType() == Qt::Window))
                shown << child;
    }
    if (shown.isEmpty()) {
        openManagement();
        return;
    }
    for (QWidget *window : shown) {
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        // Only the last takes the token, and the focus with it.
        if (window != shown.last()) {
            window->raise();
            continue;
        }
        WindowActivation::bringForward(window);
    }
}

void AppDelegate::openWindow(QPointer<ShellWindow> &field, const WindowKind &kind) {
    const bool created = !field;
    if (!field) {
        auto *window = new ShellWindow(kind.makeRootView());
        window->setWindowTitle(m_localization->string(kind.titleKey));
        QScreen *screen = screenForNewWindow();
        if (kind.resizable) {
            // A smaller screen gets a smaller window, down to the window's minimum.
            window->resize(fitted(kind.size, kind.minimumSize, screen));
            if (!kind.minimumSize.isEmpty())
                window->setMinimumSize(kind.minimumSize);
        } else {
            // Titled and closable only: no resizing, no minimizing.
            window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowCloseButtonHint);
            FixedWindow::refuseMaximising(window);
            fitFixedWindow(window, kind, screen);
        }
        // Wayland leaves placing windows to the compositor; elsewhere it is centred.
        if (screen && !onWayland()) {
            QRect frame(QPoint(0, 0), window->size() + kFrameAllowance);
            frame.moveCenter(screen->availableGeometry().center());
            const QRect room = screen->availableGeometry();
            window->move(std::max(frame.left(), room.left()), std::max(frame.top(), room.top()));
        }
        connect(window, &ShellWindow::closing, this, &AppDelegate::windowWillClose);
        field = window;
    }
    if (field->isMinimized())
        field->setWindowState(field->windowState() & ~Qt::WindowMinimized);
    field->show();
    // Some texts measure their final size only once shown (fallback fonts for the
    // language's script): measured again.
    if (created && !kind.resizable)
        fitFixedWindow(field, kind, field->screen());
    // On Wayland the compositor moves the focus only with the token of the click that
    // asked for the window (a tray host offers one).
    WindowActivation::bringForward(field);
}

void AppDelegate::fitFixedWindow(ShellWindow *window, const WindowKind &kind, QScreen *screen) {
    // The window's size, or more where its content needs more (a language whose texts
    // take more room), inside the screen.
    QSize wanted = kind.size;
    if (QWidget *view = window->rootView()) {
        // Measured in the fonts and style it is shown with, its layout up to date.
        window->ensurePolished();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QSize content = kind.fitsContent ? view->sizeHint() : view->minimumSizeHint();
        if (kind.fitsContent && view->hasHeightForWidth())
            content.setHeight(std::max(content.height(), view->heightForWidth(wanted.width())));
        wanted = wanted.expandedTo(content);
    }
    window->setFixedSize(fitted(wanted, {}, screen));
}

void AppDelegate::windowWillClose(ShellWindow *window) {
    if (!window)
        return;
    disconnect(window, nullptr, this, nullptr);
    if (m_managementWindow == window)
        m_managementWindow = nullptr;
    else if (m_settingsWindow == window)
        m_settingsWindow = nullptr;
    else if (m_feedbackWindow == window)
        m_feedbackWindow = nullptr;
    // Not inside the close: the root view may be the one asking to close.
    window->deleteLater();
}
