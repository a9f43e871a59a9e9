#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

// The application's item in the desktop's status area (the system tray): an image
// and the menu it opens. The menu is not owned; whoever builds it keeps it alive for
// as long as the item shows it.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    // Whether the item has a visible surface that can carry an image.
    virtual bool hasButton() const = 0;
    virtual void setImage(const QIcon &image) = 0;
    virtual QIcon image() const = 0;
    virtual void setMenu(QMenu *menu) = 0;
    virtual QMenu *menu() const = 0;
};

class TrayHostWatch;

// The real item, shown by whichever tray the desktop has: a StatusNotifierItem host
// on the session bus (preferred; it draws our exported menu itself) or an XEmbed
// tray on X11. The item appears once such a tray exists and moves when a better one
// comes or its tray goes, so a tray started after the application still gets it.
// With no tray at all at start it says so once on standard error.
class TrayStatusItem final : public StatusItem {
public:
    // xembed: Qt's own tray icon (an XEmbed tray on X11, the status area elsewhere).
    enum class Surface { none, statusNotifier, xembed };

    struct Options {
        // The bus to appear on; left empty, the session bus. Not touched before the
        // turn after the item is made: connecting blocks, and the menu that is built
        // right after the item needs no bus.
        std::optional<QDBusConnection> bus;
        // Whether to look for an XEmbed tray (X11 only).
        bool xembed = true;
        // Told once when no tray is found at start; by default written to standard error.
        std::function<void(const QString &message)> report;
        // How long after registering with a watcher the item first looks whether the
        // watcher lists it (then twice and four times as long), registering again each
        // time it does not.
        std::chrono::milliseconds registrationCheck{2000};
    };

    TrayStatusItem();
    explicit TrayStatusItem(Options options);
    ~TrayStatusItem() override;

    bool hasButton() const override { return true; }
    void setImage(const QIcon &image) override;
    QIcon image() const override;
    void setMenu(QMenu *menu) override;
    QMenu *menu() const override;

    // Which tray shows the item right now.
    Surface surface() const;
    // The item's StatusNotifierItem name on the bus; empty until the item has taken
    // up its bus, in the turn after it was made.
    QString serviceName() const;
    // Called after every change of surface.
    void setSurfaceObserver(std::function<void(Surface)> observer);
    // Opens the menu next to the item, as a click on it does.
    void showMenu();

    static QString noTrayMessage();

private:
    std::unique_ptr<TrayHostWatch> m_watch;
};

// An item no desktop shows: it keeps what it is given, so tests and measurements can
// read the menu as the tray would show it.
class DetachedStatusItem final : public StatusItem {
public:
    explicit DetachedStatusItem(bool hasButton = true) : m_hasButton(hasButton) {}

    bool hasButton() const override { return m_hasButton; }
    void setImage(const QIcon &image) override {
        m_image = image;
        ++m_imageSets;
    }
    QIcon image() const override { return m_image; }
    void setMenu(QMenu *menu) override {
        m_menu = menu;
        ++m_menuSets;
    }
    QMenu *menu() const override { return m_menu; }

    int imageSets() const { return m_imageSets; }
    int menuSets() const { return m_menuSets; }

private:
    bool m_hasButton;
    QIcon m_image;
    QPointer<QMenu> m_menu;
    int m_imageSets = 0;
    int m_menuSets = 0;
};
