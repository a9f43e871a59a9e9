#pragma once

#include "shell/ShellWindow.h"
#include "shell/StatusMenu.h"
#include "shell/UpdateInfo.h"
#include "shell/UpdateInstaller.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class BookmarkStore;
class Clock;
class DesktopNotifications;
class ExecHistoryStore;
class SettingsState;
struct ExecRecord;
class LocalizationManager;
class QMenu;
class QMenuBar;
class QScreen;
class QTimer;
class StatusItem;

// Owns everything of the application shell: the status item and its menu, the main
// menu where the platform has one, the three windows and the hourly update timer.
// Made once by main; launching starts in a later turn of the event loop.
class AppDelegate : public QObject, public StatusMenuTarget {
    Q_OBJECT
public:
    // What the delegate works with. Left empty, each takes the application's own.
    struct Environment {
        std::function<std::unique_ptr<StatusItem>()> makeStatusItem; // the tray item
        std::function<BookmarkStore &()> store;                      // BookmarkStore::shared()
        LocalizationManager *localization = nullptr; // LocalizationManager::shared()
        std::function<void()> terminate;             // ends the event loop
        // The automatic update check: UpdateChecker::shared().checkIfNeeded.
        std::function<void(std::function<void(std::optional<UpdateInfo>)>)> checkIfNeeded;
        // Starts installing a release: AutoUpdater::shared(), observer replaced first.
        std::function<void(const QUrl &)> installUpdate;
        UpdateInstaller *updater = nullptr; // what the default install uses: AutoUpdater::shared()
        std::function<ExecHistoryStore &()> history;   // ExecHistoryStore::shared()
        SettingsState *settings = nullptr;             // SettingsState::shared()
        DesktopNotifications *notifications = nullptr; // DesktopNotifications::shared()
        const Clock *clock = nullptr;                  // the wall clock
    };

    AppDelegate();
    explicit AppDelegate(Environment environment);
    ~AppDelegate() override;

    // The application's delegate, for the parts of the shell that must reach it
    // (the settings window hands a found update to notifyUpdate). Null before main
    // has made it and after it is gone.
    static AppDelegate *instance();

    // Called once, when the event loop runs.
    virtual void applicationDidFinishLaunching();

    // Keeps the newer release (a later find replaces it) and rebuilds the menu with
    // its entry on top.
    virtual void notifyUpdate(const UpdateInfo &info);

    // The status menu's actions.
    void executeItem(const BookmarkItem &item) override;
    void openUpdatePage() override;
    void openManagement() override;
    void openSettings() override;
    void openFeedback() override;
    void terminate() override;

    // Someone started the application again: its open windows (and their sheets) come
    // back from being minimised and to the front; with none open the management window
    // opens. `activationToken` is the one the new start brought, if any.
    void showApplication(const QString &activationToken = QString());

    // A window of ours is closing: forget it, and drop it with its root view in a
    // later turn.
    virtual void windowWillClose(ShellWindow *window);

    // What tests and measurements read.
    StatusItem *statusItem() const { return m_statusItem.get(); }
    QMenu *statusMenu() const { return m_statusMenu.get(); }
    QMenuBar *mainMenu() const { return m_mainMenu.get(); }
    ShellWindow *managementWindow() const { return m_managementWindow; }
    ShellWindow *settingsWindow() const { return m_settingsWindow; }
    ShellWindow *feedbackWindow() const { return m_feedbackWindow; }
    QTimer *updateTimer() const { return m_updateTimer; }
    const std::optional<UpdateInfo> &availableUpdate() const { return m_availableUpdate; }
    int menuBuildCount() const { return m_menuBuildCount; }

signals:
    // After every build of the status menu.
    void menuBuilt();

protected:
    virtual void setupMainMenu();
    virtual void buildMenu();
    // The automatic update check: at launch and on every tick of the hourly timer.
    virtual void checkForUpdates();
    // Asks the desktop for permission to show run results, once at launch, and
    // listens for clicks on them.
    virtual void requestNotificationAuthorization();
    // Tells the desktop how a run from the menu went.
    virtual void sendNotification(const ExecRecord &record);
    // A click on one of our notifications: the settings window, on its History tab.
    virtual void notificationClicked();
    // The language changed: the menu is rebuilt and the open windows retitled.
    virtual void languageDidChange();

    BookmarkStore &store();
    DesktopNotifications &notifications();
    SettingsState &settings();
    LocalizationManager &localization() const { return *m_localization; }

private:
    struct WindowKind;
    struct WindowKinds;
    static const WindowKinds &windowKinds();
    void openWindow(QPointer<ShellWindow> &field, const WindowKind &kind);
    void fitFixedWindow(ShellWindow *window, const WindowKind &kind, QScreen *screen);
    void startUpdateTimer();

    Environment m_environment;
    LocalizationManager *m_localization;
    BookmarkStore *m_store = nullptr;

    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<QMenu> m_statusMenu;
    std::unique_ptr<QMenuBar> m_mainMenu;
    QPointer<ShellWindow> m_managementWindow;
    QPointer<ShellWindow> m_settingsWindow;
    QPointer<ShellWindow> m_feedbackWindow;
    std::optional<UpdateInfo> m_availableUpdate;
    QTimer *m_updateTimer = nullptr;
    int m_menuBuildCount = 0;
};
