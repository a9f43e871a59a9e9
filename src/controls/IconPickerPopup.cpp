/*
 * Builds the icon popup: groups of names are turned into rectangles, painted as a scrolling grid
 * and hit-tested for hover, clicks and tooltips. Text typed in the search field runs through
 * searchChanged() to iconPickerSections(), whose groups go to the grid's setSections(), which
 * recomputes the layout and scrolls to the top. IconGridLayout works in content coordinates
 * without any widget; the view adds the scroll offset to mouse points and subtracts it when
 * drawing. Hovered and pressed cells are kept as indices into the current layout, so they are
 * valid only until the groups change. A completed click leaves as the grid's chosen signal, which
 * the popup passes on to its owner.
 */
#include "controls/IconPickerPopup.h"

#include "controls/IconCatalog.h"
#include "core/Localization.h"
#include "platform/SymbolIcons.h"
#include "platform/WidgetKit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

using WidgetKit::withOpacity;

namespace {

QColor secondary(const QPalette &palette) {
    return withOpacity(palette.color(QPalette::WindowText), 0.5);
}

// Insets around a section title. The top and bottom ones are part of headerHeight(), so layout and
// painting use the same values.
constexpr int kHeaderTop = 8;
constexpr int kHeaderBottom = 2;
constexpr int kHeaderSide = 4;
constexpr int kSymbolSize = 18;

} // namespace

std::vector<IconSection> iconPickerSections(const QString &searchText) {
    std::vector<IconSection> sections;
    // The text is not trimmed, so a single space already counts as a search.
    if (searchText.isEmpty()) {
        for (const IconCatalog::Category &category : IconCatalog::all())
            sections.push_back({category.name, category.icons});
        return sections;
    }
    sections.push_back({L("icon.search.results"), IconCatalog::search(searchText)});
    return sections;
}

// Walks down the groups with a running y and places header, rows and gap in turn. The output
// sections keep the order and count of the input, which lets the view use one index for both
// lists.
IconGridLayout IconGridLayout::compute(const std::vector<IconSection> &sections, int width,
                                       int headerHeight) {
    IconGridLayout layout;
    layout.sections.reserve(sections.size());
    int total = 0;
    for (const IconSection &section : sections)
        total += int(section.names.size());
    layout.cells.reserve(size_t(total));
    const int pitch = kCell + kSpacing;
    // The grid is centred in the width left between the paddings.
    const int gridWidth = kColumns * kCell + (kColumns - 1) * kSpacing;
    // Eight cells and seven gaps take 8 * 44 + 7 * 4 = 380 pixels. At width 440 the spare 440 - 20
    // - 380 = 40 is halved, so the cells start at 10 + 20 = 30. When a scroll bar or frame makes
    // the spare negative, they start at the padding.
    const int left = kPadding + std::max(0, (width - 2 * kPadding - gridWidth) / 2);
    int y = 0;
    for (size_t s = 0; s < sections.size(); ++s) {
        if (s > 0)
            y += kSectionSpacing;
        Section out;
        out.header = QRect(kPadding, y, std::max(0, width - 2 * kPadding), headerHeight);
        y += headerHeight;
        // Cells of all sections lie in one flat list; a section owns the run of cellCount entries
        // from here.
        out.firstCell = int(layout.cells.size());
        const QStringList &names = sections[s].names;
        out.cellCount = int(names.size());
        for (int i = 0; i < out.cellCount; ++i) {
            // Cells fill row by row: index 10 is row 1, column 2, so it sits 96 pixels right of
            // and 48 below the section's first cell.
            const int row = i / kColumns;
            const int column = i % kColumns;
            layout.cells.push_back(
                {names[i], QRect(left + column * pitch, y + row * pitch, kCell, kCell)});
        }
        // Rounded up, so 17 names need (17 + 7) / 8 = 3 rows, 3 * 44 + 2 * 4 = 140 pixels high. An
        // empty section has no rows, and its bottom is the lower edge of its header.
        const int rows = (out.cellCount + kColumns - 1) / kColumns;
        if (rows > 0)
            y += rows * kCell + (rows - 1) * kSpacing;
        out.bottom = y;
        layout.sections.push_back(out);
    }
    layout.height = y + kPadding;
    return layout;
}

// Finds the section whose rows span the point's y, then tests only that section's cells. Points on
// headers, in gaps between cells or beside the grid give -1.
int IconGridLayout::cellAt(const QPoint &point) const {
    for (const Section &section : sections) {
        // QRect::bottom() is the last pixel inside, so + 1 is the first line below the header. The
        // section's own bottom is already exclusive.
        if (point.y() < section.header.bottom() + 1 || point.y() >= section.bottom)
            continue;
        for (int i = section.firstCell; i < section.firstCell + section.cellCount; ++i)
            if (cells[size_t(i)].rect.contains(point))
                return i;
        // The rows of different sections never overlap, so a point in a gap here cannot hit a cell
        // further down.
        return -1;
    }
    return -1;
}

int IconGridLayout::pinnedSection(int offset, int *headerY) const {
    if (offset <= 0)
        return -1; // every header sits in its own place
    for (size_t s = 0; s < sections.size(); ++s) {
        const Section &section = sections[s];
        // A section reaches to the next header, so the space after its last row still belongs to
        // it. The last one reaches to the end of the content.
        const int end = s + 1 < sections.size() ? sections[s + 1].header.top() : height;
        if (offset < section.header.top() || offset >= end)
            continue;
        // With bottom 500 and a header 24 high, offset 470 gives min(0, 6) = 0 and the header
        // stays at the top; offset 490 gives -14, so it has slid up by 14 pixels. From offset 500
        // on it is wholly out of view.
        if (headerY)
            *headerY = std::min(0, section.bottom - offset - section.header.height());
        return int(s);
    }
    return -1;
}

// --- IconGridView ---------------------------------------------------------------------

IconGridView::IconGridView(QWidget *parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, moves arrive only while a button is held, and hovering would not work.
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Window);
    verticalScrollBar()->setSingleStep(IconGridLayout::kCell / 2);
}

// Used for both measuring and painting the headers, so that the titles fit the height reserved for
// them.
QFont IconGridView::headerFont() const {
    QFont font = QApplication::font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

int IconGridView::headerHeight() const {
    return kHeaderTop + QFontMetrics(headerFont()).height() + kHeaderBottom;
}

// Replaces the content and returns to the top. The indices are cleared before the new layout is
// made, since an old one could point past the end of a shorter cell list. The current selection is
// a name and survives.
void IconGridView::setSections(std::vector<IconSection> sections) {
    m_sections = std::move(sections);
    m_hovered = -1;
    m_pressed = -1;
    relayout();
    verticalScrollBar()->setValue(0);
}

void IconGridView::setCurrentSelection(const QString &name) {
    m_current = name;
    viewport()->update();
}

// Must run whenever the groups or the viewport size change, since the cell positions depend on the
// width and the scroll range on the height.
void IconGridView::relayout() {
    m_layout = IconGridLayout::compute(m_sections, viewport()->width(), headerHeight());
    // The range is 0 when everything fits. Setting it can show or hide the scroll bar, which
    // changes the viewport width and leads back here through resizeEvent().
    verticalScrollBar()->setRange(0, std::max(0, m_layout.height - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    viewport()->update();
}

void IconGridView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Gives the first cell of that name, or a null rectangle if there is none. A cell scrolled out of
// sight still gets a rectangle, one outside the viewport.
QRect IconGridView::visualRect(const QString &name) const {
    for (const IconGridLayout::Cell &cell : m_layout.cells)
        if (cell.name == name)
            return cell.rect.translated(0, -verticalScrollBar()->value());
    return {};
}

QString IconGridView::nameAt(const QPoint &viewportPoint) const {
    const int offset = verticalScrollBar()->value();
    int headerY = 0;
    const int pinned = m_layout.pinnedSection(offset, &headerY);
    // The pinned header covers whatever scrolls beneath it.
    if (pinned >= 0 &&
        viewportPoint.y() < headerY + m_layout.sections[size_t(pinned)].header.height())
        return {};
    // Adding the scroll offset turns the viewport point into a content point.
    const int cell = m_layout.cellAt(viewportPoint + QPoint(0, offset));
    return cell < 0 ? QString() : m_layout.cells[size_t(cell)].name;
}

QString IconGridView::hoveredName() const {
    return m_hovered < 0 ? QString() : m_layout.cells[size_t(m_hovered)].name;
}

void IconGridView::setHovered(int cell) {
    // Mouse moves come in quick succession; a repaint is needed only when another cell is entered.
    if (cell == m_hovered)
        return;
    m_hovered = cell;
    viewport()->update();
}

// Sections and cells are tested against the visible strip in content coordinates and moved up by
// the offset only when drawn.
void IconGridView::paintEvent(QPaintEvent *) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor accent = pal.color(QPalette::Highlight);
    const QColor label = pal.color(QPalette::WindowText);
    const QColor windowColour = pal.color(QPalette::Window);
    const int offset = verticalScrollBar()->value();
    const QRect visible(0, offset, viewport()->width(), viewport()->height());
    const qreal dpr = devicePixelRatioF();
    const QFont font = headerFont();

    auto drawHeader = [&](size_t s, int y) {
        const QRect rect(m_layout.sections[s].header.left(), y, m_layout.sections[s].header.width(),
                         m_layout.sections[s].header.height());
        // Filled across the whole viewport, not just the header's own width, so that cells passing
        // under a pinned header do not show through.
        painter.fillRect(QRect(0, y, viewport()->width(), rect.height()), windowColour);
        painter.setFont(font);
        painter.setPen(secondary(pal));
        const QRect textRect = rect.adjusted(kHeaderSide, kHeaderTop, -kHeaderSide, -kHeaderBottom);
        const QString title =
            QFontMetrics(font).elidedText(m_sections[s].title, Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    };

    for (size_t s = 0; s < m_layout.sections.size(); ++s) {
        const IconGridLayout::Section &section = m_layout.sections[s];
        // Sections run from top to bottom: those above the strip are skipped, and the first one
        // below it ends the loop.
        if (section.bottom < visible.top())
            continue;
        if (section.header.top() > visible.bottom())
            break;
        if (section.header.intersects(visible))
            drawHeader(s, section.header.top() - offset);
        for (int i = section.firstCell; i < section.firstCell + section.cellCount; ++i) {
            const IconGridLayout::Cell &cell = m_layout.cells[size_t(i)];
            if (!cell.rect.intersects(visible))
                continue;
            const QRect rect = cell.rect.translated(0, -offset);
            const bool selected = cell.name == m_current;
            const bool hovered = i == m_hovered;
            QColor fill = Qt::transparent;
            QColor tint = label;
            // Selection wins over hover, so pointing at the selected cell does not change its
            // look.
            if (selected) {
                fill = accent;
                tint = Qt::white;
            } else if (hovered) {
                fill = withOpacity(accent, 0.12);
                tint = accent;
            }
            if (fill.alpha() > 0) {
                QPainterPath path;
                path.addRoundedRect(QRectF(rect), 7, 7);
                painter.fillPath(path, fill);
            }
            const QPixmap symbol = SymbolIcons::pixmap(cell.name, kSymbolSize, tint, dpr);
            if (!symbol.isNull()) {
                // Centres the 18 pixel symbol in the 44 pixel cell, 13 pixels from the left and
                // top edges.
                const QPoint at(rect.left() + (rect.width() - kSymbolSize) / 2,
                                rect.top() + (rect.height() - kSymbolSize) / 2);
                painter.drawPixmap(at, symbol);
            }
        }
    }

    // Drawn last so that it covers the cells scrolled beneath it.
    int headerY = 0;
    const int pinned = m_layout.pinnedSection(offset, &headerY);
    if (pinned >= 0)
        drawHeader(size_t(pinned), headerY);
}

void IconGridView::mouseMoveEvent(QMouseEvent *event) {
    const QString name = nameAt(event->position().toPoint());
    // The name is asked for first because nameAt() knows about the pinned header, whereas cellAt()
    // would report a cell hidden behind it.
    int cell = -1;
    if (!name.isEmpty())
        cell =
            m_layout.cellAt(event->position().toPoint() + QPoint(0, verticalScrollBar()->value()));
    setHovered(cell);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void IconGridView::mousePressEvent(QMouseEvent *event) {
    // Cleared on each press, so a press on a header, in a gap or with another button leaves
    // nothing to complete.
    m_pressed = -1;
    if (event->button() == Qt::LeftButton && !nameAt(event->position().toPoint()).isEmpty())
        m_pressed =
            m_layout.cellAt(event->position().toPoint() + QPoint(0, verticalScrollBar()->value()));
    event->accept();
}

void IconGridView::mouseReleaseEvent(QMouseEvent *event) {
    // Taken and reset in one step, so the early returns below cannot leave a stale press behind.
    const int pressed = std::exchange(m_pressed, -1);
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    const QString name = nameAt(event->position().toPoint());
    // The name under the release must match the pressed one, which turns a drag to a different
    // symbol into no choice. The comparison is by name, so scrolling in between does not matter.
    // Emitting is the last step, as a receiver may close the popup.
    if (!name.isEmpty() && name == m_layout.cells[size_t(pressed)].name)
        emit chosen(name);
}

// Tooltip and leave events are caught here because they are delivered to the viewport, and the
// tooltip position is therefore already in viewport coordinates.
bool IconGridView::viewportEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString name = nameAt(help->pos());
        if (name.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), name, viewport());
        // Handled in both cases, so the default tooltip processing is skipped.
        return true;
    }
    case QEvent::Leave:
        setHovered(-1);
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// --- IconPickerPopup ------------------------------------------------------------------

IconPickerPopup::IconPickerPopup(const QString &currentSelection, QWidget *field)
    : QFrame(field, Qt::Popup), m_field(field), m_glass(new QLabel), m_search(new QLineEdit),
      m_clear(new QToolButton), m_grid(new IconGridView), m_noResults(new QLabel) {
    // Deletion follows close(), not a plain hide(), and happens later from the event loop. The
    // owner must therefore hold a guarded pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(kWidth);

    const QPalette &pal = palette();
    m_glass->setPixmap(SymbolIcons::pixmap(QStringLiteral("magnifyingglass"), 13, secondary(pal),
                                           devicePixelRatioF()));
    m_search->setObjectName(QStringLiteral("iconSearch"));
    m_search->setFrame(false);
    QFont searchFont = m_search->font();
    searchFont.setPixelSize(13);
    m_search->setFont(searchFont);
    m_clear->setObjectName(QStringLiteral("iconSearchClear"));
    m_clear->setAutoRaise(true);
    m_clear->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), secondary(pal)));
    // Clicking the clear button leaves the keyboard focus in the search field, so typing can go
    // on. The grid is set up the same way below.
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setVisible(false);
    m_grid->setObjectName(QStringLiteral("iconGrid"));
    m_grid->setFixedHeight(kGridHeight);
    m_grid->setCurrentSelection(currentSelection);
    m_grid->setFocusPolicy(Qt::NoFocus);
    m_noResults->setObjectName(QStringLiteral("iconNoResults"));
    m_noResults->setTextFormat(Qt::PlainText);
    m_noResults->setAlignment(Qt::AlignCenter);
    QFont caption = m_noResults->font();
    caption.setPixelSize(10);
    m_noResults->setFont(caption);
    QPalette captionPalette = m_noResults->palette();
    captionPalette.setColor(QPalette::WindowText, secondary(pal));
    m_noResults->setPalette(captionPalette);
    m_noResults->setContentsMargins(20, 20, 20, 20);
    m_noResults->setVisible(false);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 9, 12, 9);
    searchRow->setSpacing(6);
    searchRow->addWidget(m_glass);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_clear);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Ties the popup's size to the layout's hint, so it shrinks and grows as the grid and the "no
    // results" label take each other's place.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(searchRow);
    layout->addWidget(WidgetKit::divider(this));
    layout->addWidget(m_grid);
    layout->addWidget(m_noResults);
    // The frame is drawn inside the fixed outer width, so the content gets that width less both
    // frame edges.
    m_grid->setFixedWidth(kWidth - 2 * frameWidth());
    m_noResults->setFixedWidth(kWidth - 2 * frameWidth());

    connect(m_search, &QLineEdit::textChanged, this, &IconPickerPopup::searchChanged);
    // Clearing emits textChanged, so searchChanged() brings back the categories and hides the
    // button.
    connect(m_clear, &QToolButton::clicked, m_search, [this] { m_search->clear(); });
    connect(m_grid, &IconGridView::chosen, this, &IconPickerPopup::chosen);
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &IconPickerPopup::retranslate);
    // Also fills the grid for the first time, with the search text still empty.
    retranslate();
    setFocusProxy(m_search);
}

// Rebuilds the groups from the present search text, because their titles were fixed in the old
// language. The search is kept, but the grid scrolls back to the top. Matching uses names and not
// titles, so the choice between grid and label stands.
void IconPickerPopup::retranslate() {
    m_search->setPlaceholderText(L("icon.search.ph"));
    m_noResults->setText(L("icon.noResults"));
    m_grid->setSections(iconPickerSections(m_search->text()));
}

void IconPickerPopup::searchChanged() {
    const QString text = m_search->text();
    m_clear->setVisible(!text.isEmpty());
    auto sections = iconPickerSections(text);
    // A search returns its one group even with no match, so the names have to be checked, not the
    // number of groups.
    bool any = false;
    for (const IconSection &section : sections)
        any = any || !section.names.isEmpty();
    m_grid->setSections(std::move(sections));
    m_grid->setVisible(any);
    m_noResults->setVisible(!any);
}

void IconPickerPopup::popUp() {
    // The size is needed for the placement below, before the popup has ever been shown.
    adjustSize();
    // Centred under the field: with a field 300 wide and a popup of 400, x starts 50 pixels left
    // of the field.
    QPoint at = m_field->mapToGlobal(QPoint(m_field->width() / 2 - width() / 2, m_field->height()));
    if (const QScreen *screen = m_field->screen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is inclusive: for an area from 0 to 1919 the largest x is 1919 - 400 + 1
        // = 1520. The inner max keeps the upper bound from falling below the lower one, which
        // std::clamp requires, and a popup wider than the area lines up with its left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
        // No room below: above the field instead.
        if (at.y() + height() > area.bottom() + 1)
            at.setY(std::max(area.top(), m_field->mapToGlobal(QPoint(0, 0)).y() - height()));
    }
    move(at);
    show();
}

void IconPickerPopup::showEvent(QShowEvent *event) {
    QFrame::showEvent(event);
    // Focus is given once the popup is shown, so typing goes straight into the search.
    m_search->setFocus(Qt::PopupFocusReason);
}

void IconPickerPopup::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    // Sent on hiding, whatever caused it, and so before the delayed deletion that follows close().
    emit closed();
}

void IconPickerPopup::keyPressEvent(QKeyEvent *event) {
    // Escape closes at once, even while the search field holds text.
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

// A popup window also receives presses outside itself, and the base class closes it for them. The
// attribute must be set before that call, because the base handler decides there whether the press
// is replayed to the widget below. Presses elsewhere keep the default behaviour.
void IconPickerPopup::mousePressEvent(QMouseEvent *event) {
    // The click that closes the popup from the field would otherwise reach the field
    // again and open a new popup at once.
    if (!rect().contains(event->position().toPoint()) && m_field &&
        QRect(m_field->mapToGlobal(QPoint(0, 0)), m_field->size())
            .contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(event);
}
