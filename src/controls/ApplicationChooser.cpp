/*
 * Fills a dialog with the installed applications and ends it with one path, taken either from the
 * list or from a file panel. Both ways meet in finish, which records the path, emits it and
 * accepts the dialog. A listed path goes there unchecked, while a path from the panel must first
 * pass isApplicationFile. A refused path leaves the dialog open with a message, and cancelling
 * leaves chosenPath empty.
 */
#include "controls/ApplicationChooser.h"

#include "controls/FilePanels.h"
#include "controls/PlainToolTip.h"
#include "core/Localization.h"
#include "platform/DesktopApplications.h"
#include "platform/SymbolIcons.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

namespace {

constexpr int kPathRole = Qt::UserRole;

// The panel lists folders, desktop entries and executable files only. Entries are
// told by their name here; the choice itself is checked in full.
class ApplicationFileFilter final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Row and parent belong to the source model, so the file is looked up there and not through
    // the proxy.
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files)
            return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        // Looser than isApplicationFile: a broken "x.desktop" is listed here and refused only once
        // chosen, while a "notes.txt" without execute permission is hidden.
        return info.isDir() || info.suffix() == u"desktop" ||
               (info.isFile() && info.isExecutable());
    }
};

std::optional<QString> defaultFilePanel(QWidget *parent, const QString &title,
                                        const QString &startFolder) {
    // Qt's own panel: only it takes a filter of this kind.
    QFileDialog panel(parent, title, startFolder);
    // Must come before setProxyModel, which has no effect while a native dialog is in use.
    // ReadOnly keeps the user from renaming, deleting or creating files in the panel.
    panel.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setProxyModel(new ApplicationFileFilter(&panel));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

} // namespace

ApplicationChooser::ApplicationChooser(QWidget *parent, const std::optional<QString> &current)
    : QDialog(parent), m_list(new QListWidget), m_refusal(new QLabel),
      m_chooseFile(new QPushButton), m_cancel(new QPushButton), m_confirm(new QPushButton),
      m_filePanel(defaultFilePanel), m_current(current) {
    m_list->setObjectName(QStringLiteral("applications"));
    m_list->setIconSize(QSize(24, 24));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_refusal->setObjectName(QStringLiteral("refusal"));
    // The message holds a file name, which may contain characters that would otherwise be read as
    // markup.
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setWordWrap(true);
    QPalette red = m_refusal->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    m_refusal->setPalette(red);
    m_refusal->hide();
    m_chooseFile->setObjectName(QStringLiteral("chooseFile"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_confirm->setDefault(true);
    // Nothing is current yet; the currentRowChanged handler below enables the button once a row
    // is, and disables it again at row -1.
    m_confirm->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_chooseFile);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_refusal);
    layout->addLayout(buttons);
    resize(420, 460);

    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_confirm->setEnabled(row >= 0); });
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { confirmRow(m_list->row(item)); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirmRow(m_list->currentRow()); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_chooseFile, &QPushButton::clicked, this, &ApplicationChooser::chooseFile);
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &ApplicationChooser::retranslate);
    // The widgets were built without texts, so this first call supplies them; later calls follow a
    // language change.
    retranslate();
    fill();
}

// The panel must be callable, since chooseFile invokes it without a check.
void ApplicationChooser::setFilePanel(FilePanel panel) {
    m_filePanel = std::move(panel);
}

void ApplicationChooser::fill() {
    const QIcon fallback = SymbolIcons::icon(QStringLiteral("app"));
    for (const DesktopApplication &app : DesktopApplications::installed()) {
        QIcon icon = DesktopApplications::icon(app);
        // The item's text is its plain name; a list item never reads markup.
        auto *item = new QListWidgetItem(icon.isNull() ? fallback : icon, app.name, m_list);
        // Confirming reads this path and not the name, so two applications with the same name stay
        // distinct.
        item->setData(kPathRole, app.filePath);
        item->setToolTip(plainToolTip(app.filePath));
    }
}

void ApplicationChooser::retranslate() {
    setWindowTitle(L("visual.chooseApp"));
    m_chooseFile->setText(L("visual.choose"));
    m_cancel->setText(L("addItem.cancel"));
    m_confirm->setText(L("visual.openWith"));
    // The message embeds the file name, so it is rebuilt from the kept path; an empty path means
    // nothing has been refused.
    if (!m_refusedPath.isEmpty())
        m_refusal->setText(Lf("visual.notAnApp", {QFileInfo(m_refusedPath).fileName()}));
}

QString ApplicationChooser::panelStartFolder() const {
    return filePanelStartFolder(m_current.value_or(QString()));
}

bool ApplicationChooser::isApplicationFile(const QString &path) {
    // The suffix decides alone: a ".desktop" file that can't be read as an application is refused
    // even if it is executable.
    if (path.endsWith(QStringLiteral(".desktop")))
        return DesktopApplications::read(path).has_value();
    const QFileInfo info(path);
    // Folders usually carry the execute permission too, so isFile is needed to keep them out.
    return info.isFile() && info.isExecutable();
}

void ApplicationChooser::confirmRow(int row) {
    // With no current row the row is -1, item returns null and nothing happens.
    if (QListWidgetItem *item = m_list->item(row))
        finish(item->data(kPathRole).toString());
}

void ApplicationChooser::chooseFile() {
    const std::optional<QString> path =
        m_filePanel(this, L("visual.chooseApp"), panelStartFolder());
    // Closing the panel without a choice changes nothing, so an earlier refusal stays visible.
    if (!path || path->isEmpty())
        return;
    if (!isApplicationFile(*path)) {
        // The bookmark would fail only when run: say so now, and stay open.
        m_refusedPath = *path;
        m_refusal->setText(Lf("visual.notAnApp", {QFileInfo(*path).fileName()}));
        m_refusal->show();
        return;
    }
    finish(*path);
}

void ApplicationChooser::finish(const QString &path) {
    // Stored before the signal, so a slot that calls chosenPath already sees the new path; accept
    // comes last, after directly connected slots have run.
    m_chosen = path;
    emit applicationChosen(path);
    accept();
}
