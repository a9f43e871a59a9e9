#pragma once

#include "settings/SettingsFormat.h"
#include "settings/SettingsServices.h"
// The executable registers this view as the settings window's root view there.
#include "shell/RootViews.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class QVBoxLayout;
class SegmentedControl;

// The settings window's root view, also shown as a sheet of the management window:
// a segmented picker of the General, Tools and History tabs, the chosen tab, and
// Done. The tab shown is the process-wide SettingsState::selectedTab, so every open
// settings view shows the same tab and follows a change made anywhere. A tab is
// built afresh each time it is entered and kept while it stays chosen.
//
// Children carry object names for tests: "tabPicker", "done"; the current tab is
// "generalTab", "toolsTab" or "historyTab".
class SettingsSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize fixedSize{500, 520};

    explicit SettingsSheet(QWidget *parent = nullptr);
    explicit SettingsSheet(SettingsServices services, QWidget *parent = nullptr);
    ~SettingsSheet() override;

    QWidget *currentTab() const { return m_tab; }
    SettingsFormat::TabBranch currentBranch() const { return m_branch; }

private:
    void followSelectedTab();
    void retranslate();
    void done();

    SettingsServices m_services;
    SegmentedControl *m_picker = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QPointer<QWidget> m_tab;
    SettingsFormat::TabBranch m_branch = SettingsFormat::TabBranch::general;
    QPushButton *m_done = nullptr;
};
