#pragma once

#include <QIcon>
#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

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

// The real item, shown through the desktop's tray (StatusNotifierItem or XEmbed).
// A tray host that appears after launch still gets the item.
class TrayStatusItem final : public StatusItem {
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    bool hasButton() const override { return true; }
    void setImage(const QIcon &image) override;
    QIcon image() const override;
    void setMenu(QMenu *menu) override;
    QMenu *menu() const override;

    // Whether a tray host is running right now.
    static bool trayAvailable();

private:
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QPointer<QMenu> m_menu;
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
