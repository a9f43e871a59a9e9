/*
 * Keeps a column of form rows in step with four members: the kind, path, URL and application of an
 * open bookmark. User input comes from the kind segments, the URL field, a file panel, a drop or
 * the application chooser; the handlers write the members first, then redraw, then emit. refresh()
 * redraws from the members and ends in refreshCommand(), which handles what depends on the command
 * alone. setValues() takes the same path without emitting, so a parent's write does not echo back
 * to it. The widgets are built once and get their texts in retranslate(), which therefore needs
 * buildRows() to have run.
 */
#include "controls/OpenTargetEditor.h"

#include "controls/ApplicationChooser.h"
#include "controls/FilePanels.h"
#include "controls/PlainToolTip.h"
#include "controls/RevealFile.h"
#include "core/Localization.h"
#include "platform/DesktopApplications.h"
#include "platform/SymbolIcons.h"
#include "platform/WidgetKit.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using WidgetKit::withOpacity;

namespace {

// Side of the path and application icons in logical pixels; refresh() passes the device pixel
// ratio separately so they stay sharp on dense screens.
constexpr int kIconSize = 16;

// Derived from the palette passed in instead of a fixed colour, so dimmed text follows the
// palette's theme.
QColor secondaryText(const QPalette &palette) {
    return withOpacity(palette.color(QPalette::WindowText), 0.5);
}

// Changes the size only; family, weight and style stay those of the widget's own font.
QFont captionFont(const QFont &base) {
    QFont font = base;
    font.setPixelSize(10);
    return font;
}

// A one-line plain-text label that elides in the middle to its width.
class ElidingLabel final : public QLabel {
public:
    ElidingLabel() {
        // Paths and names are arbitrary text: with automatic detection, one that looks like markup
        // would be rendered as rich text.
        setTextFormat(Qt::PlainText);
        // Ignored drops the text's width from the layout's reckoning. Otherwise a long path would
        // widen the form, and the label could not shrink below the text it shows.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(20);
    }
    // Setting the same text again costs nothing, which matters because refresh() calls this on
    // every redraw. QLabel::text() holds the elided form, so the whole string is also kept in the
    // tooltip, the property and fullText().
    void setFullText(const QString &text) {
        if (text == m_full)
            return;
        m_full = text;
        setToolTip(plainToolTip(text));
        setProperty("fullText", text);
        elide();
    }
    QString fullText() const { return m_full; }

protected:
    // The elided text fits one width only, so it is cut anew for each new size.
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Starts from m_full and not from the text on show, so characters lost in a narrow form come
    // back when it widens.
    void elide() {
        // Line breaks of a pasted path are shown as blanks: the label keeps one line.
        QString oneLine = m_full;
        // Each character is replaced singly, so a carriage return plus line feed becomes two
        // blanks. Only this copy changes; m_full keeps the breaks.
        oneLine.replace(u'\n', u' ').replace(u'\r', u' ');
        setText(fontMetrics().elidedText(oneLine, Qt::ElideMiddle, std::max(0, width())));
    }
    QString m_full;
};

// The panel used until setTargetPanel() supplies another. QFileDialog returns an empty string when
// cancelled, which is turned into nullopt here so that callers see no choice.
std::optional<QString> defaultTargetPanel(QWidget *parent, const QString &title, bool folder) {
    // The cast gives null for a null parent or another widget type; the start folder is then
    // worked out from an empty path.
    const auto *editor = qobject_cast<const OpenTargetEditor *>(parent);
    const QString start = editor ? editor->panelStartFolder() : filePanelStartFolder(QString());
    const QString path =
        folder ? QFileDialog::getExistingDirectory(
                     parent, title, start, QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly)
               : QFileDialog::getOpenFileName(parent, title, start, QString(), nullptr,
                                              QFileDialog::ReadOnly);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// A dropped URL's local path, without the trailing slash a folder URL may carry.
QString droppedPath(const QUrl &url) {
    // Empty for a URL that is not a local file; handleDrop() refuses an empty result.
    QString path = url.toLocalFile();
    // The size test keeps the root folder: "/srv/data/" becomes "/srv/data", while "/" stays as it
    // is.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

// The path row: takes a drag of local files and lights up while one hovers over it.
class PathDropZone final : public QFrame {
public:
    // No parent is passed on: adding the zone to the editor's form layout makes it the editor's
    // child, so the plain back pointer lasts as long as the zone does.
    explicit PathDropZone(OpenTargetEditor *editor) : m_editor(editor) {
        setAcceptDrops(true);
        setObjectName(QStringLiteral("dropZone"));
    }
    bool isDropTarget() const { return m_isDropTarget; }

protected:
    // An ignored enter event means the zone gets no move or drop for this drag, so the highlight
    // goes on only after acceptance.
    void dragEnterEvent(QDragEnterEvent *event) override {
        if (!accepts(event->mimeData())) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        setDropTarget(true);
    }
    void dragMoveEvent(QDragMoveEvent *event) override {
        if (accepts(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    // The drag left without dropping; a drop sends no leave event, so dropEvent() has to clear the
    // highlight itself.
    void dragLeaveEvent(QDragLeaveEvent *event) override {
        setDropTarget(false);
        QFrame::dragLeaveEvent(event);
    }
    // The highlight goes off before handleDrop(), because that call emits signals whose receivers
    // may close the form. Its result decides whether the drag source is told the drop was taken.
    void dropEvent(QDropEvent *event) override {
        setDropTarget(false);
        if (m_editor->handleDrop(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void paintEvent(QPaintEvent *event) override {
        // The block ends the painter before QFrame::paintEvent() opens its own on the same widget.
        // The tint is painted first, so the frame's own drawing lies over it.
        if (m_isDropTarget) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 6, 6);
            painter.fillPath(path, withOpacity(palette().color(QPalette::Highlight), 0.15));
        }
        QFrame::paintEvent(event);
    }

private:
    // The test made while the drag hovers, without touching the disk. handleDrop() repeats it,
    // since it can also be called directly, and adds the check for an empty path.
    bool accepts(const QMimeData *data) const {
        if (m_editor->kind() == OpenTargetKind::url || !data || !data->hasUrls())
            return false;
        const QList<QUrl> urls = data->urls();
        return !urls.isEmpty() && urls.first().isLocalFile();
    }
    // Returns early when nothing changes, so the property and the repaint follow real transitions
    // only.
    void setDropTarget(bool on) {
        if (on == m_isDropTarget)
            return;
        m_isDropTarget = on;
        setProperty("dropTarget", on); // readable from outside, as the highlight is seen
        update();
    }

    OpenTargetEditor *m_editor;
    bool m_isDropTarget = false;
};

OpenTargetEditor::OpenTargetEditor(QWidget *parent)
    : QWidget(parent), m_targetPanel(defaultTargetPanel) {
    buildRows();
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &OpenTargetEditor::retranslate);
    // Runs last because it writes into the widgets made by buildRows(); it also does the first
    // refresh().
    retranslate();
}

// Makes the widgets without texts and without parents: the layouts adopt them, and retranslate()
// fills in the words. Which rows are visible is left to refresh().
void OpenTargetEditor::buildRows() {
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(0, 0, 0, 0);
    const QPalette pal = palette();
    const QColor secondary = secondaryText(pal);

    // Kind: three segments, one per kind.
    m_kindRow = new QWidget;
    auto *kindLayout = new QHBoxLayout(m_kindRow);
    kindLayout->setContentsMargins(0, 0, 0, 0);
    kindLayout->setSpacing(0);
    m_kinds = new QButtonGroup(this);
    // Checking one segment releases the others, so refresh() has to check only the current kind's.
    m_kinds->setExclusive(true);
    for (OpenTargetKind kind : OpenTargetKinds::allCases) {
        auto *segment = new QToolButton;
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setObjectName(kind == OpenTargetKind::file     ? QStringLiteral("kindFile")
                               : kind == OpenTargetKind::folder ? QStringLiteral("kindFolder")
                                                                : QStringLiteral("kindUrl"));
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button's id is the kind's integer value: refresh() and retranslate() look segments
        // up by it, and the click handler casts it back.
        m_kinds->addButton(segment, int(kind));
        kindLayout->addWidget(segment);
    }
    // A click on the segment already chosen is no change of kind.
    connect(m_kinds, &QButtonGroup::idClicked, this,
            [this](int id) { pickKind(OpenTargetKind(id)); });

    // Path: the drop zone.
    // The path has the zone's whole width to itself, its buttons on the line below:
    // beside them a path in a narrow form kept only a few characters.
    m_dropZone = new PathDropZone(this);
    auto *zoneLines = new QVBoxLayout(m_dropZone);
    zoneLines->setContentsMargins(6, 4, 6, 4);
    zoneLines->setSpacing(4);
    auto *zone = new QHBoxLayout;
    zone->setSpacing(8);
    auto *zoneButtons = new QHBoxLayout;
    zoneButtons->setSpacing(8);
    zoneLines->addLayout(zone);
    zoneLines->addLayout(zoneButtons);
    m_pathIcon = new QLabel;
    m_pathIcon->setObjectName(QStringLiteral("pathIcon"));
    m_pathIcon->setFixedSize(kIconSize, kIconSize);
    // Stored in a plain QLabel pointer because ElidingLabel is local to this source. refresh()
    // casts it back with static_cast, so m_pathText must keep pointing to an ElidingLabel; the
    // same goes for m_appName.
    auto *pathText = new ElidingLabel;
    m_pathText = pathText;
    m_pathText->setObjectName(QStringLiteral("pathText"));
    m_reveal = new QToolButton;
    m_reveal->setObjectName(QStringLiteral("reveal"));
    m_reveal->setAutoRaise(true);
    m_reveal->setFont(captionFont(m_reveal->font()));
    QPalette accentPalette = m_reveal->palette();
    // The highlight colour as text colour sets this flat button apart from ordinary text.
    accentPalette.setColor(QPalette::ButtonText, pal.color(QPalette::Highlight));
    m_reveal->setPalette(accentPalette);
    m_choose = new QPushButton;
    m_choose->setObjectName(QStringLiteral("choose"));
    zone->addWidget(m_pathIcon);
    zone->addWidget(m_pathText, 1);
    zoneButtons->addStretch(1);
    zoneButtons->addWidget(m_reveal);
    zoneButtons->addWidget(m_choose);
    // Existence is tested again at the click: the file may have gone since the refresh() that
    // showed the button.
    connect(m_reveal, &QToolButton::clicked, this, [this] {
        if (!m_path.isEmpty() && QFileInfo::exists(m_path))
            revealFrom(this, m_path);
    });
    connect(m_choose, &QPushButton::clicked, this, &OpenTargetEditor::chooseTarget);

    // URL, with its hint below.
    m_urlField = new QLineEdit;
    m_urlField->setObjectName(QStringLiteral("url"));
    m_invalidUrl = new QLabel;
    m_invalidUrl->setObjectName(QStringLiteral("invalidUrl"));
    m_invalidUrl->setTextFormat(Qt::PlainText);
    m_invalidUrl->setFont(captionFont(m_invalidUrl->font()));
    QPalette red = m_invalidUrl->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    m_invalidUrl->setPalette(red);
    // textEdited fires for the user's typing but not for setText(), so refresh() can write the
    // field without reporting an edit. The field itself is not rewritten here, which leaves the
    // cursor alone.
    connect(m_urlField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_url = text;
        refreshCommand();
        userEdited();
    });

    // Open With.
    m_appRow = new QWidget;
    auto *appLayout = new QHBoxLayout(m_appRow);
    appLayout->setContentsMargins(0, 0, 0, 0);
    appLayout->setSpacing(8);
    m_appIcon = new QLabel;
    m_appIcon->setObjectName(QStringLiteral("appIcon"));
    m_appIcon->setFixedSize(kIconSize, kIconSize);
    auto *appName = new ElidingLabel;
    m_appName = appName;
    m_appName->setObjectName(QStringLiteral("appName"));
    m_chooseApp = new QPushButton;
    m_chooseApp->setObjectName(QStringLiteral("chooseApp"));
    m_useDefaultApp = new QToolButton;
    m_useDefaultApp->setObjectName(QStringLiteral("useDefaultApp"));
    m_useDefaultApp->setAutoRaise(true);
    QPalette secondaryPalette = m_useDefaultApp->palette();
    secondaryPalette.setColor(QPalette::ButtonText, secondary);
    m_useDefaultApp->setPalette(secondaryPalette);
    appLayout->addWidget(m_appIcon);
    appLayout->addWidget(m_appName, 1);
    appLayout->addWidget(m_chooseApp);
    appLayout->addWidget(m_useDefaultApp);
    connect(m_chooseApp, &QPushButton::clicked, this, &OpenTargetEditor::chooseApplication);
    connect(m_useDefaultApp, &QToolButton::clicked, this, &OpenTargetEditor::useDefaultApp);

    // The command preview, folded by default.
    m_previewRow = new QWidget;
    auto *previewLayout = new QVBoxLayout(m_previewRow);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(6);
    m_previewToggle = new QToolButton;
    m_previewToggle->setObjectName(QStringLiteral("previewToggle"));
    m_previewToggle->setCheckable(true);
    m_previewToggle->setAutoRaise(true);
    m_previewToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Matches the folded start, with m_showCommand false and the preview hidden; the toggled
    // handler below keeps all three together.
    m_previewToggle->setArrowType(Qt::RightArrow);
    m_previewToggle->setFont(captionFont(m_previewToggle->font()));
    m_previewToggle->setPalette(secondaryPalette);
    m_preview = new QPlainTextEdit;
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setReadOnly(true);
    // Lets the command be selected and copied by mouse or keyboard while it cannot be edited.
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_preview->setFrameShape(QFrame::NoFrame);
    m_preview->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_preview->setBackgroundRole(QPalette::Base);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(10);
    m_preview->setFont(mono);
    m_preview->document()->setDocumentMargin(8);
    // Room for four lines, plus the document margin of 8 above and below, plus 2. With a line
    // spacing of 12 that is 48 + 16 + 2 = 66. Changing the margin means changing the 16 too;
    // longer commands wrap and scroll.
    m_preview->setFixedHeight(4 * QFontMetrics(mono).lineSpacing() + 16 + 2);
    m_preview->setStyleSheet(QStringLiteral("QPlainTextEdit { border-radius: 6px; }"));
    m_preview->setVisible(false);
    previewLayout->addWidget(m_previewToggle, 0, Qt::AlignLeft);
    previewLayout->addWidget(m_preview);
    // Folding hides only the text box, while refreshCommand() hides the whole row. The two are
    // independent, so a command that vanishes and returns finds the box folded or open as before.
    connect(m_previewToggle, &QToolButton::toggled, this, [this](bool on) {
        m_showCommand = on;
        m_previewToggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        m_preview->setVisible(on);
    });

    m_kindLabel = new QLabel;
    m_pathLabel = new QLabel;
    m_urlLabel = new QLabel;
    m_openWithLabel = new QLabel;
    m_form->addRow(m_kindLabel, m_kindRow);
    m_form->addRow(m_pathLabel, m_dropZone);
    m_form->addRow(m_urlLabel, m_urlField);
    // With no label text the hint sits in the field column, directly under the URL it speaks of.
    m_form->addRow(QString(), m_invalidUrl);
    m_form->addRow(m_openWithLabel, m_appRow);
    // Added as a single widget, the preview spans both the label and the field column.
    m_form->addRow(m_previewRow);
}

// Runs once from the constructor and again at each language change.
void OpenTargetEditor::retranslate() {
    m_kindLabel->setText(L("visual.targetType"));
    m_pathLabel->setText(L("visual.path"));
    m_urlLabel->setText(L("visual.url"));
    m_openWithLabel->setText(L("visual.openWith"));
    for (OpenTargetKind kind : OpenTargetKinds::allCases)
        m_kinds->button(int(kind))->setText(OpenTargetKinds::displayName(kind));
    m_reveal->setText(L("revealInFinder"));
    m_reveal->setToolTip(L("revealInFinder"));
    m_reveal->setAccessibleName(L("revealInFinder"));
    m_choose->setText(L("visual.choose"));
    m_dropZone->setToolTip(L("visual.dropHint"));
    m_invalidUrl->setText(L("visual.invalidURL"));
    m_chooseApp->setText(L("visual.chooseApp"));
    m_useDefaultApp->setText(L("visual.useDefaultApp"));
    m_useDefaultApp->setToolTip(L("visual.useDefaultApp"));
    m_previewToggle->setText(L("visual.preview"));
    // The placeholder for an empty path and the default application's name are translated too, but
    // are set in refresh().
    refresh();
}

// A snapshot of the members as they stand: path and URL both go in whatever the kind, and nothing
// is trimmed.
OpenTargetConfig OpenTargetEditor::config() const {
    return OpenTargetConfig{.kind = m_kind, .path = m_path, .url = m_url, .app = m_app};
}

void OpenTargetEditor::setValues(OpenTargetKind kind, const QString &targetPath,
                                 const QString &urlText, const std::optional<QString> &app) {
    // The parent's values stay exactly as written: a kind it sets empties nothing.
    m_kind = kind;
    m_path = targetPath;
    m_url = urlText;
    m_app = app;
    // Emits no edit: checking a segment in code does not raise idClicked, nor does setText() raise
    // textEdited.
    refresh();
}

QString OpenTargetEditor::panelStartFolder() const {
    return filePanelStartFolder(m_path);
}

void OpenTargetEditor::setTargetPanel(TargetPanel panel) {
    // An empty function brings the default back, so m_targetPanel can be called without a test.
    m_targetPanel = panel ? std::move(panel) : TargetPanel(defaultTargetPanel);
}

// Hides the label together with the field and closes the gap. The widget must be one that was
// added to m_form as a field or as a spanning row.
void OpenTargetEditor::setRowShown(QWidget *field, bool shown) {
    m_form->setRowVisible(field, shown);
}

// User changes to the values end here, parent writes do not. A receiver may delete the editor, so
// a caller with more to do afterwards checks a QPointer first.
void OpenTargetEditor::userEdited() {
    emit valuesEdited();
}

// Can be run at any time and as often as wanted: it reads the members and the disk, changes none
// of the four values and reports no edit.
void OpenTargetEditor::refresh() {
    const QPalette pal = palette();
    const QColor secondary = secondaryText(pal);
    const qreal dpr = devicePixelRatioF();
    const OpenTargetConfig current = config();
    const bool isUrl = m_kind == OpenTargetKind::url;

    // A click has already checked its segment; this is for setValues() and for drops that switch
    // the kind.
    if (QAbstractButton *segment = m_kinds->button(int(m_kind)); segment && !segment->isChecked())
        segment->setChecked(true);

    // File and folder share the path row, so exactly one of these two rows is shown.
    setRowShown(m_dropZone, !isUrl);
    setRowShown(m_urlField, isUrl);
    // Writing the same text again would move the cursor to the end and lose the field's undo
    // history.
    if (m_urlField->text() != m_url)
        m_urlField->setText(m_url);

    // Path row. The path is shown exactly as stored: no ~ expansion, no abbreviation.
    const bool exists = !m_path.isEmpty() && QFileInfo::exists(m_path);
    // An existing target shows its own icon. A missing one, or one whose icon yields no pixmap,
    // falls back to the dimmed symbol for the kind.
    QPixmap pathImage;
    if (exists)
        pathImage = Workspace::iconForFile(m_path).pixmap(QSize(kIconSize, kIconSize), dpr);
    if (pathImage.isNull())
        pathImage = SymbolIcons::pixmap(m_kind == OpenTargetKind::folder ? QStringLiteral("folder")
                                                                         : QStringLiteral("doc"),
                                        kIconSize, secondary, dpr);
    m_pathIcon->setPixmap(pathImage);
    auto *pathText = static_cast<ElidingLabel *>(m_pathText);
    QPalette pathPalette = m_pathText->palette();
    if (m_path.isEmpty()) {
        pathText->setFullText(m_kind == OpenTargetKind::folder ? L("visual.missing.folder")
                                                               : L("visual.missing.file"));
        pathPalette.setColor(QPalette::WindowText, secondary);
    } else {
        pathText->setFullText(m_path);
        // The palette is carried over from the last refresh, so the normal colour must be put back
        // or a path set after an empty one would stay dimmed.
        pathPalette.setColor(QPalette::WindowText, pal.color(QPalette::WindowText));
    }
    m_pathText->setPalette(pathPalette);
    m_reveal->setVisible(exists);

    // Open With.
    std::optional<QString> located;
    std::optional<DesktopApplication> entry;
    // An application that is set but empty is not looked up, though it still counts as set further
    // down.
    if (m_app && !m_app->isEmpty()) {
        located = DesktopApplications::locate(*m_app);
        if (located && located->endsWith(QStringLiteral(".desktop")))
            entry = DesktopApplications::read(*located);
    }
    QPixmap appImage;
    if (located) {
        // A desktop entry's own icon comes first, then the icon of the located file. Without an
        // entry, as for a plain executable, the file's icon is used directly.
        QIcon icon = entry ? DesktopApplications::icon(*entry) : QIcon();
        if (icon.isNull())
            icon = Workspace::iconForFile(*located);
        appImage = icon.pixmap(QSize(kIconSize, kIconSize), dpr);
    }
    // A chosen application with no icon to show gets the generic symbol. With the default
    // application the image stays null and the icon label is hidden, so the name moves to the left
    // edge.
    if (appImage.isNull() && m_app)
        appImage = SymbolIcons::pixmap(QStringLiteral("app"), kIconSize, secondary, dpr);
    m_appIcon->setPixmap(appImage);
    m_appIcon->setVisible(!appImage.isNull());
    // An installed application goes by its own name; anything else by the last part
    // of what was chosen.
    QString name = L("visual.defaultApp");
    if (entry)
        name = entry->name;
    else if (const std::optional<QString> display = current.appDisplayName())
        name = *display;
    static_cast<ElidingLabel *>(m_appName)->setFullText(name);
    // Tests for a value and not for text, so a set but empty application can be cleared as well.
    m_useDefaultApp->setVisible(m_app.has_value());

    refreshCommand();
}

// An empty URL shows no hint, so a field not yet filled in does not look wrong; the hint starts
// with the first text that fails isValid().
void OpenTargetEditor::refreshCommand() {
    const OpenTargetConfig current = config();
    // The hint tests the text as typed; the validity test trims it. Spaces alone: hint.
    setRowShown(m_invalidUrl,
                m_kind == OpenTargetKind::url && !m_url.isEmpty() && !current.isValid());
    // The preview exists while there is a command; folded or not, as the user left it.
    const QString command = current.command();
    setRowShown(m_previewRow, !command.isEmpty());
    // Replacing equal text would drop the user's selection and scroll position in the preview.
    if (m_preview->toPlainText() != command)
        m_preview->setPlainText(command);
}

void OpenTargetEditor::pickKind(OpenTargetKind kind) {
    if (kind == m_kind)
        return;
    // The user's own pick starts the new kind from nothing: both targets are emptied.
    m_kind = kind;
    // Only the targets go; m_app is kept, so the chosen application carries over to the new kind.
    m_path.clear();
    m_url.clear();
    refresh();
    // The members and rows are final before the first signal, so receivers can read config() at
    // once. valuesEdited comes first, kindChanged second.
    const QPointer<OpenTargetEditor> self(this);
    userEdited();
    if (self)
        emit kindChanged(kind);
}

void OpenTargetEditor::chooseTarget() {
    if (m_kind == OpenTargetKind::url)
        return;
    // The kind in force decides between the file and the folder panel. A cancelled panel leaves
    // the values untouched and emits nothing.
    const std::optional<QString> path =
        m_targetPanel(this, OpenTargetKinds::displayName(m_kind), m_kind == OpenTargetKind::folder);
    if (!path || path->isEmpty())
        return;
    m_path = *path;
    refresh();
    const QPointer<OpenTargetEditor> self(this);
    userEdited();
    // The signal is built from the local path and not from m_path, which a receiver of
    // valuesEdited may have replaced through setValues().
    if (self)
        emit targetPicked(QUrl::fromLocalFile(*path));
}

// All refusals come before the first write, so a refused drop changes nothing. One that is taken
// may switch the kind: a folder dropped while the kind is file sets folder and emits valuesEdited,
// targetPicked and kindChanged in that order. Unlike pickKind(), it leaves m_url alone.
bool OpenTargetEditor::handleDrop(const QMimeData *data) {
    if (m_kind == OpenTargetKind::url || !data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    // Only the first item counts; one that is not a local file is refused.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return false;
    const QUrl url = urls.first();
    const QString path = droppedPath(url);
    if (path.isEmpty())
        return false;
    // Links are followed: a link to a folder is a folder, as the command will read it.
    const OpenTargetKind dropped =
        QFileInfo(path).isDir() ? OpenTargetKind::folder : OpenTargetKind::file;
    // Must be worked out before m_kind is overwritten on the next line. A path that does not exist
    // is no folder, so it counts as a file.
    const bool switched = dropped != m_kind;
    m_kind = dropped;
    m_path = path;
    refresh();
    // A receiver may close the form; nothing is sent on from a deleted editor.
    const QPointer<OpenTargetEditor> self(this);
    userEdited();
    if (self)
        emit targetPicked(QUrl::fromLocalFile(path));
    if (self && switched)
        emit kindChanged(dropped);
    // The drop was taken even if a receiver has deleted the editor; no member is read for the
    // answer.
    return true;
}

// Searches the direct children instead of keeping a pointer, so there is no member to reset when a
// chooser deletes itself.
ApplicationChooser *OpenTargetEditor::applicationChooser() const {
    // A chooser that has closed is only waiting to be deleted.
    for (ApplicationChooser *chooser :
         findChildren<ApplicationChooser *>(QString(), Qt::FindDirectChildrenOnly))
        if (chooser->isVisible())
            return chooser;
    return nullptr;
}

void OpenTargetEditor::chooseApplication() {
    // One chooser at a time: a second press brings the open one to the front.
    if (ApplicationChooser *open = applicationChooser()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto *chooser = new ApplicationChooser(this, m_app);
    // Each chooser is made anew with the current application and is gone once closed.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks the editor's own window while the other windows stay usable.
    chooser->setWindowModality(Qt::WindowModal);
    // The choice arrives by signal, so closing the chooser without one leaves m_app as it was.
    connect(chooser, &ApplicationChooser::applicationChosen, this, [this](const QString &path) {
        m_app = path;
        refresh();
        userEdited();
    });
    chooser->open();
}

void OpenTargetEditor::useDefaultApp() {
    // No value at all means the default application; an empty string would still count as a choice
    // in refresh().
    m_app.reset();
    refresh();
    userEdited();
}

void OpenTargetEditor::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // What exists on disk may have changed while hidden; and again whenever the
    // window comes back to the front.
    if (QWidget *top = window(); top != m_watchedWindow) {
        // The editor may have been moved to another window since it was last shown, so the filter
        // moves with it. The QPointer reads null when the old window is gone, and then there is
        // nothing to remove.
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        // An editor that is itself the top-level window puts no filter on itself.
        if (top != this)
            top->installEventFilter(this);
    }
    // Runs at each show, whether or not the window changed.
    refresh();
}

// Only watches: the event goes on to the base class and then to the window as usual.
bool OpenTargetEditor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_watchedWindow && event->type() == QEvent::WindowActivate)
        refresh();
    return QWidget::eventFilter(watched, event);
}
