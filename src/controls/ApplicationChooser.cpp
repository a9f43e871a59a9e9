/*
 * Offers a list of applications, filled once at construction, with a file panel as the second way
 * to choose. A row carries its path as item data, and a chosen row or file ends in finish(), which
 * stores the path, announces it and closes the dialog. Cancelling skips finish(), so chosenPath()
 * then stays empty.
 */
#include "controls/ApplicationChooser.h"

#include "controls/PlainToolTip.h"
#include "core/Localization.h"
#include "platform/DesktopApplications.h"
#include "platform/SymbolIcons.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kPathRole = Qt::UserRole;

// QFileDialog reports a cancelled panel as an empty string, which becomes nullopt here.
std::optional<QString> defaultFilePanel(QWidget *parent, const QString &title) {
    const QString path = QFileDialog::getOpenFileName(parent, title, QStringLiteral("/usr/bin"),
                                                      QString(), nullptr, QFileDialog::ReadOnly);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace

// The widgets start without a parent; adding them to the layouts hands them to the dialog, which
// then deletes them.
ApplicationChooser::ApplicationChooser(QWidget *parent)
    : QDialog(parent), m_list(new QListWidget), m_chooseFile(new QPushButton),
      m_cancel(new QPushButton), m_confirm(new QPushButton), m_filePanel(defaultFilePanel) {
    m_list->setObjectName(QStringLiteral("applications"));
    m_list->setIconSize(QSize(24, 24));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_chooseFile->setObjectName(QStringLiteral("chooseFile"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_confirm->setDefault(true);
    m_confirm->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_chooseFile);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(420, 460);

    // The row is -1 while no row is current, and then there is nothing to confirm.
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_confirm->setEnabled(row >= 0); });
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { confirmRow(m_list->row(item)); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirmRow(m_list->currentRow()); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_chooseFile, &QPushButton::clicked, this, &ApplicationChooser::chooseFile);
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &ApplicationChooser::retranslate);
    // The window and its buttons have no text until this first call; later ones follow a language
    // change.
    retranslate();
    fill();
}

void ApplicationChooser::setFilePanel(FilePanel panel) {
    m_filePanel = std::move(panel);
}

void ApplicationChooser::fill() {
    const QIcon fallback = SymbolIcons::icon(QStringLiteral("app"));
    for (const DesktopApplication &app : DesktopApplications::installed()) {
        QIcon icon = DesktopApplications::icon(app);
        // The item's text is its plain name; a list item never reads markup.
        auto *item = new QListWidgetItem(icon.isNull() ? fallback : icon, app.name, m_list);
        item->setData(kPathRole, app.filePath);
        item->setToolTip(plainToolTip(app.filePath));
    }
}

void ApplicationChooser::retranslate() {
    setWindowTitle(L("visual.chooseApp"));
    m_chooseFile->setText(L("visual.choose"));
    m_cancel->setText(L("addItem.cancel"));
    m_confirm->setText(L("visual.openWith"));
}

// QListWidget::item() returns null for a row outside the list, such as -1, and the dialog then
// stays open.
void ApplicationChooser::confirmRow(int row) {
    if (QListWidgetItem *item = m_list->item(row))
        finish(item->data(kPathRole).toString());
}

void ApplicationChooser::chooseFile() {
    if (const std::optional<QString> path = m_filePanel(this, L("visual.chooseApp"));
        path && !path->isEmpty())
        finish(*path);
}

// The path is stored before the signal so that a slot can already read chosenPath(). accept()
// comes last, so directly connected slots run while the dialog is still open.
void ApplicationChooser::finish(const QString &path) {
    m_chosen = path;
    emit applicationChosen(path);
    accept();
}
