#pragma once

#include <QObject>
#include <QString>

// Which tab the settings window shows: "general", "tools" or "history". Kept in
// memory only, so every start begins at "general". Main thread only.
class SettingsState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
public:
    explicit SettingsState(QObject *parent = nullptr);

    // Made on first use, which must be on the main thread.
    static SettingsState &shared();

    const QString &selectedTab() const { return m_selectedTab; }
    // Announces every setting, also of the value it already holds.
    void setSelectedTab(const QString &tab);

signals:
    // After the new value is stored.
    void selectedTabChanged();

private:
    QString m_selectedTab = QStringLiteral("general");
};
