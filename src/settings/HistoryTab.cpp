/*
 * Shows the stored command records in a list where one row at a time can be open, with its output
 * in a box under its header; an empty page stands in when there are no records. A change in the
 * store queues one HistoryTab::reload(), which hands the records to the model, and the model's
 * reset makes the view rebuild the box. A click or key on a row goes up as headerClicked to the
 * tab's toggle(), and the open id comes back down through the view to the model. The delegate
 * measures and paints from cached fonts and heights, which must be dropped when font, language,
 * width or records change.
 */
#include "settings/HistoryTab.h"

#include "core/ExecHistoryStore.h"
#include "core/Localization.h"
#include "platform/SymbolIcons.h"
#include "settings/SettingsFormat.h"
#include "settings/SettingsKit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace St = SettingsStyle;

namespace {

// Pixels, shared by the measuring functions and paint(). The gaps of 2 between two lines of text
// and 4 after the status dot are written out in both places, so change them together.
constexpr int kVerticalPadding = 6;
constexpr int kSpacing = 10;
constexpr int kIconSlot = 20;
constexpr int kIconSize = 14;
constexpr int kDot = 7;
constexpr int kChevron = 9;
constexpr int kBoxMargin = 10;

// The output box: the text on the text background, in a rounded rectangle.
class OutputBox : public QWidget {
public:
    explicit OutputBox(QWidget *parent) : QWidget(parent), m_text(new QPlainTextEdit(this)) {
        setObjectName(QStringLiteral("outputBox"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_text->setObjectName(QStringLiteral("outputText"));
        m_text->setReadOnly(true);
        // Set after setReadOnly(), which writes these flags itself and would replace them in the
        // other order.
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_text->setFrameShape(QFrame::NoFrame);
        m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // measureBox() gives its trial document the same margin; if the two differ, the measured
        // height no longer fits the text.
        m_text->document()->setDocumentMargin(kBoxMargin);
        // Neither the editor nor its viewport fills its background, so the rounded rectangle
        // painted by the box shows through with its corners intact.
        m_text->viewport()->setAutoFillBackground(false);
        m_text->setAutoFillBackground(false);
        layout->addWidget(m_text);
    }

    QPlainTextEdit *text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, palette().color(QPalette::Base));
    }

private:
    QPlainTextEdit *m_text;
};

// The output as the box shows it, and the colour it is shown in.
QString shownOutput(const ExecRecord &record) {
    // Shared by the measuring, the box and the accessible text, so the height is worked out for
    // the very text that is shown.
    return record.output.isEmpty() ? L("history.noOutput") : record.output;
}

} // namespace

// ---- model

void HistoryListModel::setRecords(const ExecRecordList &records) {
    // A reset makes old indexes stale and the view drop its index widgets. m_expanded is left
    // alone: it is an id, so the same record stays open if the new list still holds it.
    beginResetModel();
    m_records = records;
    endResetModel();
}

// The open record is kept by id and looked up here when its row is needed: if a new record goes in
// above it, row 2 becomes row 3 and the box follows. An id no longer in the list gives -1, which
// callers take as nothing open.
int HistoryListModel::rowOf(const QUuid &id) const {
    for (int i = 0; i < m_records.size(); ++i)
        if (m_records[i].id == id)
            return i;
    return -1;
}

// A flat list: only the invisible root has rows, and a record has no children.
int HistoryListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const ExecRecord &r = m_records[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return r.bookmarkName;
    // The row is painted and not built of widgets, so a screen reader gets it as one string: name,
    // outcome, time and command, then the output if this record is the open one.
    case Qt::AccessibleTextRole: {
        QStringList parts{r.bookmarkName, L(r.succeeded() ? "history.success" : "history.failed"),
                          SettingsFormat::historyTimeText(r.executedAt), r.command};
        if (m_expanded == r.id)
            parts << shownOutput(r);
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

void HistoryListModel::setExpandedID(const std::optional<QUuid> &id) {
    // Looked up before m_expanded changes, since both the row that closes and the one that opens
    // get a new accessible text. Heights are not announced here; the view lays the rows out itself
    // in attachBox().
    const int before = m_expanded ? rowOf(*m_expanded) : -1;
    m_expanded = id;
    const int after = id ? rowOf(*id) : -1;
    for (int row : {before, after})
        if (row >= 0)
            emit dataChanged(index(row), index(row), {Qt::AccessibleTextRole});
}

// ---- delegate

HistoryRowDelegate::HistoryRowDelegate(HistoryListView *view)
    : QStyledItemDelegate(view), m_view(view) {}

// Built on first use and again when the view's font has changed. The reference points into
// m_metrics, so it must not be kept across invalidate().
const HistoryRowDelegate::Metrics &HistoryRowDelegate::metrics() const {
    const QFont base = m_view->font();
    if (!m_metrics || m_metrics->base != base) {
        const QFont name = St::font(base, 13, QFont::Medium);
        const QFont command = St::monospace(base, 11);
        const QFont status = St::font(base, 11);
        const QFont time = St::caption2(base);
        const QFontMetrics statusMetrics(status);
        const QFontMetrics timeMetrics(time);
        // The time column is as wide as a sample of the time's shape, so it need not be measured
        // for each record. The two status words are measured in the current language, which is why
        // a language change must call invalidate().
        m_metrics.emplace(Metrics{base, name, command, status, time, QFontMetrics(name),
                                  QFontMetrics(command), statusMetrics, timeMetrics,
                                  timeMetrics.horizontalAdvance(QStringLiteral("00-00 00:00:00")),
                                  statusMetrics.horizontalAdvance(L("history.success")),
                                  statusMetrics.horizontalAdvance(L("history.failed"))});
        m_heights.clear();
    }
    return *m_metrics;
}

// The heights go too: the width of the status words limits the room for the name, and so decides
// where it wraps.
void HistoryRowDelegate::invalidate() {
    m_metrics.reset();
    m_heights.clear();
}

// The wider of the two lines at the right. With a status word of 40 the upper line takes 7 + 4 +
// 40 = 51, so a time of 90 decides and the result is 90.
int HistoryRowDelegate::trailingWidth(const ExecRecord &record) const {
    const Metrics &m = metrics();
    const int statusWidth = kDot + 4 + (record.succeeded() ? m.successWidth : m.failedWidth);
    return std::max(statusWidth, m.timeWidth);
}

// What is left for name and command. Slot, chevron and three gaps take 20 + 9 + 30 = 59; with a
// trailing column of 90, a row of 400 leaves 251 less the two insets. Never below 1, so a very
// narrow view still gives the wrapping a usable width.
int HistoryRowDelegate::textWidth(const ExecRecord &record, int rowWidth) const {
    return std::max(1, rowWidth - 2 * HistoryListView::rowInset - kIconSlot - kSpacing - kChevron -
                           kSpacing - trailingWidth(record) - kSpacing);
}

// Cached by record id, for one row width at a time. The reference points into m_heights, which a
// later insert or clear may change, so callers copy the number they need at once.
const HistoryRowDelegate::RowHeights &HistoryRowDelegate::rowHeights(const ExecRecord &record,
                                                                     int rowWidth) const {
    // Asked for before the cache is searched, because a changed font empties m_heights in there.
    const Metrics &m = metrics();
    if (rowWidth != m_heightsWidth) {
        m_heights.clear();
        m_heightsWidth = rowWidth;
    }
    if (const auto it = m_heights.constFind(record.id); it != m_heights.cend())
        return it.value();
    const int width = textWidth(record, rowWidth);
    // A name that fits on one line needs no wrapping layout.
    int name = m.nameMetrics.height();
    // The rectangle is 1 << 20 high, in effect without limit, so only the width makes the name
    // wrap. The outer max keeps at least one line's height.
    if (record.bookmarkName.contains(u'\n') ||
        m.nameMetrics.horizontalAdvance(record.bookmarkName) > width)
        name = std::max(name, m.nameMetrics
                                  .boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap,
                                                record.bookmarkName)
                                  .height());
    const int leftHeight = name + 2 + m.commandMetrics.height();
    const int rightHeight = std::max(kDot, m.statusMetrics.height()) + 2 + m.timeMetrics.height();
    // The taller column decides, plus the padding above and below. With a name of 16 and a command
    // of 14 the left is 32; status 14 and time 13 make the right 29; the header is 32 + 12 = 44. A
    // name wrapped to 32 makes it 60.
    const int header = std::max({leftHeight, rightHeight, kIconSize}) + 2 * kVerticalPadding;
    return m_heights.insert(record.id, RowHeights{header, name}).value();
}

int HistoryRowDelegate::headerHeight(const ExecRecord &record, int rowWidth) const {
    return rowHeights(record, rowWidth).header;
}

// Measured at the viewport's width, which the option passed in need not carry. The open row adds
// the box and the space below it, so boxHeight() must be up to date before a layout.
QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
    const int width = m_view->viewport()->width();
    const ExecRecord &record = m_view->historyModel()->record(index.row());
    int height = headerHeight(record, width);
    if (index.row() == m_view->expandedRow())
        height += m_view->boxHeight() + HistoryListView::boxBottomPadding;
    return {width, height};
}

// The view calls this for index widgets as well as editors, and the output box is one. It goes
// right below the header; the default would spread it over the whole row and hide the header.
void HistoryRowDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const {
    const QRect row = option.rect;
    const int header = headerHeight(m_view->historyModel()->record(index.row()), row.width());
    editor->setGeometry(row.left() + HistoryListView::rowInset, row.top() + header,
                        row.width() - 2 * HistoryListView::rowInset, m_view->boxHeight());
}

void HistoryRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const {
    const ExecRecord &record = m_view->historyModel()->record(index.row());
    const Metrics &m = metrics();
    const QPalette &palette = option.palette;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QRect row = option.rect;
    const int headerH = headerHeight(record, row.width());
    const QRect header(row.left() + HistoryListView::rowInset, row.top() + kVerticalPadding,
                       row.width() - 2 * HistoryListView::rowInset, headerH - 2 * kVerticalPadding);
    const bool expanded = index.row() == m_view->expandedRow();
    const QColor secondary = St::secondary(palette);

    // The painter is shared by all rows, so the font, pen, brush and antialiasing set below must
    // not leak into the next one.
    painter->save();
    // The icon in its slot; a name without a symbol leaves the slot empty.
    const QPixmap icon =
        SymbolIcons::pixmap(record.bookmarkIcon, kIconSize, St::accent(palette), ratio);
    if (!icon.isNull())
        painter->drawPixmap(QRect(header.left() + (kIconSlot - kIconSize) / 2,
                                  header.center().y() - kIconSize / 2, kIconSize, kIconSize),
                            icon);

    // Name over command, centred in the header.
    const int columnLeft = header.left() + kIconSlot + kSpacing;
    // The same width rowHeights() wrapped the name to; with another one the name could break into
    // more lines than its rectangle holds.
    const int columnWidth = textWidth(record, row.width());
    const int nameH = rowHeights(record, row.width()).name;
    const int leftHeight = nameH + 2 + m.commandMetrics.height();
    int y = header.top() + (header.height() - leftHeight) / 2;
    painter->setFont(m.name);
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(QRect(columnLeft, y, columnWidth, nameH),
                      Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, record.bookmarkName);
    y += nameH + 2;
    painter->setFont(m.command);
    painter->setPen(secondary);
    // One line at most, cut at the end.
    QString command = record.command;
    // Done before the cut, so a command of two lines, "cd a" and "ls", shows as "cd a ls".
    command.replace(u'\n', u' ');
    painter->drawText(QRect(columnLeft, y, columnWidth, m.commandMetrics.height()),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      m.commandMetrics.elidedText(command, Qt::ElideRight, columnWidth));

    // Status over time, at the trailing edge.
    const int trailing = trailingWidth(record);
    // QRect::right() is the last pixel inside, so this is the last pixel of the trailing column;
    // the + 1 in the positions below comes from that.
    const int trailingRight = header.right() - kChevron - kSpacing;
    const int statusHeight = std::max(kDot, m.statusMetrics.height());
    const int rightHeight = statusHeight + 2 + m.timeMetrics.height();
    y = header.top() + (header.height() - rightHeight) / 2;
    const QString statusText = L(record.succeeded() ? "history.success" : "history.failed");
    const QColor statusColor = record.succeeded() ? St::green() : St::red();
    const int statusWidth = record.succeeded() ? m.successWidth : m.failedWidth;
    // Places dot, gap and word so that the word ends on trailingRight. With 300 and a word of 40
    // the dot starts at 250, the gap at 257 and the word at 261, ending at 300.
    const int statusLeft = trailingRight - statusWidth - 4 - kDot + 1;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(statusColor);
    painter->drawEllipse(QRectF(statusLeft, y + (statusHeight - kDot) / 2.0, kDot, kDot));
    painter->setFont(m.status);
    painter->setPen(statusColor);
    painter->drawText(QRect(statusLeft + kDot + 4, y, statusWidth + 1, statusHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, statusText);
    y += statusHeight + 2;
    painter->setFont(m.time);
    painter->setPen(secondary);
    painter->drawText(QRect(trailingRight - trailing + 1, y, trailing, m.timeMetrics.height()),
                      Qt::AlignRight | Qt::AlignTop,
                      SettingsFormat::historyTimeText(record.executedAt));

    const QPixmap chevron = SymbolIcons::pixmap(expanded ? QStringLiteral("chevron.up")
                                                         : QStringLiteral("chevron.down"),
                                                kChevron, secondary, ratio);
    if (!chevron.isNull())
        painter->drawPixmap(QRect(header.right() - kChevron + 1, header.center().y() - kChevron / 2,
                                  kChevron, kChevron),
                            chevron);

    // The rows are parted by a thin line, as an inset list draws them.
    if (index.row() + 1 < m_view->historyModel()->rowCount()) {
        // Mixed beforehand: an opaque fill is far cheaper than blending a line.
        const QColor ink = palette.color(QPalette::WindowText);
        const QColor paper = palette.color(QPalette::Window);
        // Nine parts paper to one part ink: black ink on white paper gives 0.9 in each channel, a
        // light grey.
        const QColor line = QColor::fromRgbF(paper.redF() * 0.9f + ink.redF() * 0.1f,
                                             paper.greenF() * 0.9f + ink.greenF() * 0.1f,
                                             paper.blueF() * 0.9f + ink.blueF() * 0.1f);
        painter->fillRect(QRect(row.left() + HistoryListView::rowInset, row.bottom(),
                                row.width() - 2 * HistoryListView::rowInset, 1),
                          line);
    }
    // Drawn last, so nothing of the row covers the mark.
    if (option.state & QStyle::State_HasFocus)
        St::drawCurrentRowMark(painter, option);
    painter->restore();
}

// ---- view

HistoryListView::HistoryListView(QWidget *parent)
    : QListView(parent), m_model(new HistoryListModel(this)),
      m_delegate(new HistoryRowDelegate(this)) {
    setObjectName(QStringLiteral("historyList"));
    // Must come before the connection to modelReset below. Slots run in the order they were
    // connected, so the view has finished its own reset when attachBox() puts in a new box.
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Rows are not selected, but there is still a current one, which the arrow keys move and
    // keyPressEvent() opens.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport's width as a row opens, and with it the
    // wrapping of names and all cached heights.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    // Rows on the window's colour, so the output box stands out on the text background.
    viewport()->setBackgroundRole(QPalette::Window);
    setUniformItemSizes(false);
    // A reset drops the index widgets; the expanded row gets its box again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &HistoryListView::attachBox);
}

int HistoryListView::expandedRow() const {
    const std::optional<QUuid> &expanded = expandedID();
    return expanded ? m_model->rowOf(*expanded) : -1;
}

// Asking for the id already open does nothing, so the box keeps its scroll position and selection.
void HistoryListView::setExpandedID(const std::optional<QUuid> &id) {
    if (expandedID() == id)
        return;
    m_model->setExpandedID(id);
    attachBox();
}

QPlainTextEdit *HistoryListView::outputText() const {
    return m_box ? static_cast<OutputBox *>(m_box.data())->text() : nullptr;
}

// The part of a row that a click opens or closes, in viewport coordinates and without the box
// below it. Empty for a row that does not exist.
QRect HistoryListView::headerRect(int row) const {
    const QRect rect = visualRect(m_model->index(row));
    if (!rect.isValid())
        return {};
    return QRect(rect.left(), rect.top(), rect.width(),
                 m_delegate->headerHeight(m_model->record(row), rect.width()));
}

// Replaces the box instead of moving it: the old one is taken out, then a new one is made for the
// open record, if that is in the list. Runs after a change of the open id and after each model
// reset.
void HistoryListView::attachBox() {
    if (!m_box && expandedRow() < 0)
        return; // nothing shown, nothing to show
    if (m_box) {
        // Out of the view's own books first: it does not notice a widget's deletion.
        const int oldRow = m_model->rowOf(m_boxID);
        // After a reset the view has already let go of the box, and the record may have moved or
        // gone, so only a box still registered at that row is taken out.
        if (oldRow >= 0 && indexWidget(m_model->index(oldRow)) == m_box)
            setIndexWidget(m_model->index(oldRow), nullptr);
        m_box->hide();
        m_box->deleteLater();
        // deleteLater() leaves the widget alive until control returns to the event loop, so the
        // pointer is cleared here; outputText() would otherwise still find the old box.
        m_box = nullptr;
    }
    const int row = expandedRow();
    if (row >= 0) {
        auto *box = new OutputBox(viewport());
        m_box = box;
        // Remembered apart from expandedID(), which already names another record by the time this
        // box is taken out.
        m_boxID = *expandedID();
        // The order matters: setIndexWidget() places the box with the measured height, and
        // showBoxText() reaches the editor through m_box, which must be set by then.
        measureBox();
        showBoxText();
        setIndexWidget(m_model->index(row), box);
    }
    doItemsLayout();
    viewport()->update();
}

// Works out the box's height from the text alone, so the row can be laid out before the editor has
// a size.
void HistoryListView::measureBox() {
    const int row = expandedRow();
    if (row < 0)
        return;
    const int width = viewport()->width() - 2 * rowInset;
    m_measuredWidth = viewport()->width();
    const QString text = shownOutput(m_model->record(row));
    const QFont font = St::monospace(this->font(), 11);
    const QFontMetrics metrics(font);
    // Text that cannot fit in any case is not laid out to find that out.
    if (text.count(u'\n') * metrics.lineSpacing() > boxMaxHeight) {
        m_boxHeight = boxMaxHeight;
        return;
    }
    QTextDocument document;
    document.setDefaultFont(font);
    document.setDocumentMargin(kBoxMargin);
    document.setPlainText(text);
    // Leaves room for the editor's vertical scroll bar, so the text is wrapped at least as early
    // as in the box and its height is not taken too small.
    document.setTextWidth(std::max(1, width - verticalScrollBar()->sizeHint().width()));
    m_boxHeight = std::min(boxMaxHeight, int(std::ceil(document.size().height())) + 2);
}

void HistoryListView::showBoxText() {
    if (auto *text = outputText()) {
        const int row = expandedRow();
        if (row >= 0) {
            const ExecRecord &record = m_model->record(row);
            const QString shown = shownOutput(record);
            // Setting the text again would lose the reader's selection and scroll position, so an
            // unchanged text is left as it is.
            if (text->toPlainText() != shown)
                text->setPlainText(shown);
            text->setFont(St::monospace(font(), 11));
            St::setTextColor(text, record.output.isEmpty() ? St::secondary(palette())
                                                           : palette().color(QPalette::Text));
        }
    }
}

// HistoryTab::reload() comes through here as well as a language change. The height cache goes by
// id and cannot tell that a record's content changed, so the invalidate() below is needed for
// both.
void HistoryListView::retranslate() {
    showBoxText();
    // The status texts' widths may differ in the other language.
    m_delegate->invalidate();
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void HistoryListView::mouseReleaseEvent(QMouseEvent *event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Only the header counts: a release in the inset beside the box or in the space under it
    // leaves the row open.
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !headerRect(index.row()).contains(pos))
        return;
    emit headerClicked(m_model->record(index.row()).id);
}

// Space or Return with no modifier does what a click on the current row's header does, and the
// list does not see the key. Other keys, and these while no row is current, go to QListView.
void HistoryListView::keyPressEvent(QKeyEvent *event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
         event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        emit headerClicked(m_model->record(current.row()).id);
        return;
    }
    QListView::keyPressEvent(event);
}

void HistoryListView::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    // Wrapping names and the box follow the width.
    if (viewport()->width() != m_measuredWidth) {
        // Set here too, because measureBox() returns before storing the width while no row is
        // open. A change of height alone skips the whole step.
        m_measuredWidth = viewport()->width();
        measureBox();
        doItemsLayout();
    }
}

// ---- tab

HistoryTab::HistoryTab(const SettingsServices &services, QWidget *parent)
    : QWidget(parent), m_services(services), m_history(m_services.history()) {
    setObjectName(QStringLiteral("historyTab"));
    m_pages = new QStackedLayout(this);

    auto *emptyPage = new QWidget(this);
    auto *emptyLayout = new QVBoxLayout(emptyPage);
    m_empty = St::plainLabel("emptyText", emptyPage);
    m_empty->setFont(St::callout(font()));
    St::setTextColor(m_empty, St::secondary(palette()));
    m_empty->setAlignment(Qt::AlignCenter);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(m_empty);
    emptyLayout->addStretch(1);
    // The empty page is number 0 and the list page, added below, number 1; reload() chooses by
    // these numbers.
    m_pages->addWidget(emptyPage);

    auto *listPage = new QWidget(this);
    auto *listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_list = new HistoryListView(listPage);
    listLayout->addWidget(m_list, 1);
    listLayout->addWidget(St::divider(listPage));
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 8, 12, 8);
    m_footer = St::plainLabel("footerText", listPage);
    m_footer->setFont(St::caption(font()));
    St::setTextColor(m_footer, St::secondary(palette()));
    m_clear = new QPushButton(listPage);
    m_clear->setObjectName(QStringLiteral("clearAll"));
    // In a dialog, a plain Return pressed elsewhere must not set off the clearing.
    m_clear->setAutoDefault(false);
    m_clear->setFont(St::font(font(), 11));
    footer->addWidget(m_footer);
    footer->addStretch(1);
    footer->addWidget(m_clear);
    listLayout->addLayout(footer);
    m_pages->addWidget(listPage);

    connect(m_list, &HistoryListView::headerClicked, this, &HistoryTab::toggle);
    connect(m_clear, &QPushButton::clicked, this, &HistoryTab::askToClear);
    connect(&m_history, &ExecHistoryStore::recordsChanged, this, [this] {
        // Read again once the change is over, however many come in one turn.
        if (m_reloadPending)
            return;
        m_reloadPending = true;
        QMetaObject::invokeMethod(this, &HistoryTab::reload, Qt::QueuedConnection);
    });
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &HistoryTab::retranslate);

    reload();
}

// Choosing the open record closes it; choosing another closes the one that was open, so there is
// at most one box.
void HistoryTab::toggle(const QUuid &id) {
    if (m_expandedID == id)
        m_expandedID.reset();
    else
        m_expandedID = id;
    m_list->setExpandedID(m_expandedID);
}

void HistoryTab::reload() {
    // Cleared before the records are read, so a change signalled from here on queues another
    // reload.
    m_reloadPending = false;
    // The reset inside rebuilds the box for a record that is still there. The id has usually not
    // changed, so the call after it then returns at once.
    m_list->historyModel()->setRecords(m_history.records());
    m_list->setExpandedID(m_expandedID);
    m_pages->setCurrentIndex(m_history.records().isEmpty() ? 0 : 1);
    // Last, since the footer counts the rows now in the model and the cached heights of the old
    // records must go.
    retranslate();
}

void HistoryTab::retranslate() {
    m_empty->setText(L("history.empty"));
    m_footer->setText(SettingsFormat::historyFooterText(m_list->historyModel()->rowCount()));
    St::setButtonText(m_clear, L("history.clear"));
    m_list->retranslate();
    // A question still open on the screen changes its language too.
    if (m_confirm)
        setConfirmTexts(m_confirm, L("history.clearConfirm"), L("history.clearMsg"),
                        L("settings.cleanup.cancel"), L("history.clear"));
}

// One question at a time: another click while the box is there does nothing.
void HistoryTab::askToClear() {
    if (m_confirm)
        return;
    QPushButton *clear = nullptr;
    QMessageBox *box = makeConfirmBox(this, "clearConfirm", &clear);
    // Set before retranslate(), which is what gives the box its texts and finds it only through
    // this member.
    m_confirm = box;
    retranslate();
    // Any other button leaves the records alone. Only the store is cleared here; the list follows
    // through recordsChanged, like any other change.
    connect(box, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton *button) {
        if (button == clear)
            m_history.clear();
    });
    // Returns at once, so the answer arrives through the connection above and not as a result
    // here.
    box->open();
}
