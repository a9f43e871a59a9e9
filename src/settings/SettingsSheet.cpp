#include "settings/SettingsSheet.h"

#include "core/Localization.h"
#include "core/SettingsState.h"
#include "settings/GeneralSettingsTab.h"
#include "settings/HistoryTab.h"
#include "settings/SettingsKit.h"
#include "settings/ToolsSettingsTab.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using SettingsFormat::TabBranch;

namespace {

const QKeySequence kDoneKey(Qt::CTRL | Qt::Key_Escape);

// The segments in order, with their tags.
struct Segment {
    const char *tag;
    const char *titleKey;
    TabBranch branch;
};
constexpr Segment kSegments[] = {
    {"general", "settings.tab.general", TabBranch::general},
    {"tools", "settings.tab.tools", TabBranch::tools},
    {"history", "settings.tab.history", TabBranch::history},
};

} // namespace

SettingsSheet::SettingsSheet(QWidget *parent)
    : SettingsSheet(SettingsServices::application(), parent) {}

SettingsSheet::SettingsSheet(SettingsServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)) {
    setFixedSize(fixedSize);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_picker = new SegmentedControl(int(std::size(kSegments)), this);
    m_picker->setObjectName(QStringLiteral("tabPicker"));
    auto *pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(20, 10, 20, 10);
    pickerRow->addWidget(m_picker);
    root->addLayout(pickerRow);
    root->addWidget(SettingsStyle::divider(this));

    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    root->addLayout(m_contentLayout, 1);

    root->addWidget(SettingsStyle::divider(this));
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 14, 20, 14);
    footer->addStretch(1);
    m_done = new QPushButton(this);
    m_done->setObjectName(QStringLiteral("done"));
    SettingsStyle::makeProminent(m_done);
    footer->addWidget(m_done);
    root->addLayout(footer);

    connect(m_picker, &SegmentedControl::activated, this, [this](int index) {
        m_services.state->setSelectedTab(QString::fromLatin1(kSegments[index].tag));
    });
    connect(m_services.state, &SettingsState::selectedTabChanged, this,
            &SettingsSheet::followSelectedTab);
    connect(m_done, &QPushButton::clicked, this, &SettingsSheet::done);
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &SettingsSheet::retranslate);

    retranslate();
    followSelectedTab();
}

SettingsSheet::~SettingsSheet() = default;

void SettingsSheet::followSelectedTab() {
    const QString &tag = m_services.state->selectedTab();
    int index = -1;
    for (int i = 0; i < int(std::size(kSegments)); ++i)
        if (tag == QLatin1String(kSegments[i].tag))
            index = i;
    m_picker->setCurrentIndex(index);

    const TabBranch branch = SettingsFormat::branchFor(tag);
    if (m_tab && branch == m_branch)
        return;
    // Only a change of branch replaces the tab; the old one goes in a later turn,
    // since the change may come from inside it.
    if (m_tab) {
        m_tab->hide();
        m_contentLayout->removeWidget(m_tab);
        m_tab->deleteLater();
    }
    m_branch = branch;
    switch (branch) {
    case TabBranch::general:
        m_tab = new GeneralSettingsTab(m_services, this);
        break;
    case TabBranch::tools:
        m_tab = new ToolsSettingsTab(m_services, this);
        break;
    case TabBranch::history:
        m_tab = new HistoryTab(m_services, this);
        break;
    }
    m_contentLayout->addWidget(m_tab);
    // At once, not in the layout's later turn: the switch must not show an empty area.
    m_tab->show();
}

void SettingsSheet::retranslate() {
    // The title of the sheet's dialog; a window of its own has its title from its owner.
    setWindowTitle(L("settings.title"));
    for (int i = 0; i < int(std::size(kSegments)); ++i)
        m_picker->setSegmentText(i, L(kSegments[i].titleKey));
    SettingsStyle::setButtonText(m_done, L("settings.done"), kDoneKey);
}

void SettingsSheet::done() {
    // The host's ordinary closing: a standalone window tells its owner, a sheet's
    // dialog rejects.
    window()->close();
}
