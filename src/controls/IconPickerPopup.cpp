/*
 * Turns the search text into titled lists of symbol names, lays them out as cells in content
 * coordinates, and paints, hit-tests and scrolls them in a popup placed by its field. A text or
 * language change runs iconPickerSections() into setSections(), which drops the old cell indexes
 * and accessibility interfaces before relayout() computes new rectangles. Mouse, keyboard and
 * accessibility code share that one layout and convert between content and viewport with the
 * scroll bar's value. A choice leaves the grid as chosen(), which the popup passes on; hiding the
 * popup emits closed().
 */
#include "controls/IconPickerPopup.h"

#include "controls/IconCatalog.h"
#include "core/AccessibleTexts.h"
#include "core/Localization.h"
#include "platform/SymbolIcons.h"
#include "platform/WidgetKit.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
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

// Insets of the title inside a section header. headerHeight() adds top and bottom to the font
// height and paintEvent() takes the same two off again, so the text keeps exactly the font's
// height.
constexpr int kHeaderTop = 8;
constexpr int kHeaderBottom = 2;
constexpr int kHeaderSide = 4;
constexpr int kSymbolSize = 18;

// One cell of the grid as the accessibility tree shows it: a list item named by its
// symbol, picked by a press.
class IconCellAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    IconCellAccessible(IconGridView *grid, int cell) : m_grid(grid), m_cell(cell) {}

    IconGridView *grid() const { return m_grid; }
    int cell() const { return m_cell; }

    // The index is checked against the present layout, since an assistive client may still hold
    // this object after the grid has gone or has got fewer cells. Methods that read the cell call
    // this first.
    bool isValid() const override {
        return m_grid && m_cell < int(m_grid->gridLayout().cells.size());
    }
    // A cell is no QObject, so Qt cannot tie this interface to an object's lifetime; the grid
    // deletes it by its id in dropCellInterfaces().
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override {
        return m_grid ? QAccessible::queryAccessibleInterface(m_grid.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return m_grid->gridLayout().cells[size_t(m_cell)].name;
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect local = viewportRect();
        return QRect(m_grid->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.selectable = true;
        // Selection goes by name, as in paintEvent(): a symbol that occurs in two sections is
        // selected in both.
        state.selected = text(QAccessible::Name) == m_grid->currentSelection();
        // The grid keeps its current cell while the focus is elsewhere, so the cell counts as
        // focused only while the grid has the focus too.
        state.focused = m_grid->hasFocus() && m_grid->currentCell() == m_cell;
        state.invisible = !m_grid->viewport()->rect().intersects(viewportRect());
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override {
        if (action == pressAction() && isValid())
            m_grid->pickCell(m_cell);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Where the cell is in the viewport, as the grid's visualRect() puts it.
    QRect viewportRect() const {
        // The index is not checked here; rect() and state() call isValid() before they come this
        // way.
        return m_grid->gridLayout().cells[size_t(m_cell)].rect.translated(
            0, -m_grid->verticalScrollBar()->value());
    }

    QPointer<IconGridView> m_grid;
    int m_cell;
};

// The grid as a list whose items are its cells.
class IconGridAccessible : public QAccessibleWidget {
public:
    explicit IconGridAccessible(IconGridView *grid) : QAccessibleWidget(grid, QAccessible::List) {}
    IconGridView *grid() const { return static_cast<IconGridView *>(widget()); }
    int childCount() const override { return int(grid()->gridLayout().cells.size()); }
    QAccessibleInterface *child(int index) const override {
        return index >= 0 && index < childCount() ? grid()->cellInterface(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        // Every cell's interface knows its index; asking each cell for its own would
        // make an interface for every cell.
        const auto *cell = dynamic_cast<const IconCellAccessible *>(child);
        // A cell of another grid, or one past the end of the present layout, is not a child and
        // gives -1.
        return cell && cell->grid() == grid() && cell->isValid() ? cell->cell() : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        // Screen point to viewport point. nameAt() takes viewport coordinates and rejects points
        // under the pinned header, while cellAt() below takes content coordinates and knows
        // nothing of that header, so both are needed.
        const QPoint local = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        const QString name = grid()->nameAt(local);
        if (name.isEmpty())
            return nullptr;
        return child(
            grid()->gridLayout().cellAt(local + QPoint(0, grid()->verticalScrollBar()->value())));
    }
};

// Qt offers this factory the class names of an object; null leaves the object to other factories.
// The name check is what makes the static_cast valid, so the string must follow the class if that
// is renamed.
QAccessibleInterface *gridAccessibleFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("IconGridView") && object && object->isWidgetType())
        return new IconGridAccessible(static_cast<IconGridView *>(object));
    return nullptr;
}

} // namespace

// An empty text gives one section per catalog category. Any other text gives exactly one section
// of results, even when nothing matches, so a caller has to look at the names and not at the
// number of sections to see whether there is anything to show.
std::vector<IconSection> iconPickerSections(const QString &searchText) {
    std::vector<IconSection> sections;
    if (searchText.isEmpty()) {
        for (const IconCatalog::Category &category : IconCatalog::all())
            sections.push_back({category.name, category.icons});
        return sections;
    }
    sections.push_back({L("icon.search.results"), IconCatalog::search(searchText)});
    return sections;
}

// Stacks the sections from top to bottom in content coordinates, where y = 0 is the top of the
// unscrolled grid. The output has one Section per input section in the same order, which lets
// paintEvent() use one index for both, and the cells of all sections lie in one flat list, each
// section holding a run of it.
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
    // A width too small for the columns leaves no slack to halve; max() then keeps the grid at the
    // left padding instead of moving it further left.
    const int left = kPadding + std::max(0, (width - 2 * kPadding - gridWidth) / 2);
    int y = 0;
    for (size_t s = 0; s < sections.size(); ++s) {
        if (s > 0)
            y += kSectionSpacing;
        Section out;
        out.header = QRect(kPadding, y, std::max(0, width - 2 * kPadding), headerHeight);
        y += headerHeight;
        // The run starts at the number of cells laid out so far: after a section of 10 cells the
        // next one has firstCell 10.
        out.firstCell = int(layout.cells.size());
        const QStringList &names = sections[s].names;
        out.cellCount = int(names.size());
        for (int i = 0; i < out.cellCount; ++i) {
            const int row = i / kColumns;
            const int column = i % kColumns;
            layout.cells.push_back(
                {names[i], QRect(left + column * pitch, y + row * pitch, kCell, kCell)});
        }
        // Rounds up, so a last row that is partly filled counts as a row: kColumns + 1 names give
        // (2 * kColumns) / kColumns = 2 rows, and no names give 0.
        const int rows = (out.cellCount + kColumns - 1) / kColumns;
        // Without rows there are no gaps between rows either; (rows - 1) would be -1 and pull y up
        // into the header.
        if (rows > 0)
            y += rows * kCell + (rows - 1) * kSpacing;
        // The bottom is exclusive and leaves out the gap to the next section. For an empty section
        // it equals the end of the header.
        out.bottom = y;
        layout.sections.push_back(out);
    }
    layout.height = y + kPadding;
    return layout;
}

// Takes a content point, not a viewport point. Headers, the gaps between cells and the space
// between sections give -1.
int IconGridLayout::cellAt(const QPoint &point) const {
    for (const Section &section : sections) {
        // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row below
        // the header. An empty section has no rows between the two limits and is passed over.
        if (point.y() < section.header.bottom() + 1 || point.y() >= section.bottom)
            continue;
        for (int i = section.firstCell; i < section.firstCell + section.cellCount; ++i)
            if (cells[size_t(i)].rect.contains(point))
                return i;
        return -1;
    }
    return -1;
}

// Finds the section whose header stays at the top of the viewport at this scroll offset and where
// it is drawn. headerY may be null when the caller needs just the section.
int IconGridLayout::pinnedSection(int offset, int *headerY) const {
    if (offset <= 0)
        return -1; // every header sits in its own place
    for (size_t s = 0; s < sections.size(); ++s) {
        const Section &section = sections[s];
        // A section reaches to the next one's header, gap included, so that an offset within the
        // gap still belongs to it; the last one reaches to the end of the content.
        const int end = s + 1 < sections.size() ? sections[s + 1].header.top() : height;
        if (offset < section.header.top() || offset >= end)
            continue;
        // The header stays at 0 until the section's end pushes it out. With a 24 pixel header and
        // a section ending at 300, offset 276 gives 0, offset 290 gives -14, and offset 300 gives
        // -24, where it is wholly out of view.
        if (headerY)
            *headerY = std::min(0, section.bottom - offset - section.header.height());
        return int(s);
    }
    return -1;
}

// --- IconGridView ---------------------------------------------------------------------

IconGridView::IconGridView(QWidget *parent) : QAbstractScrollArea(parent) {
    // A function-local static runs the lambda once, for the first grid made; installing the
    // factory per grid would register it again and again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(gridAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Reached by keys; a click picks and leaves the focus in the search field.
    setFocusPolicy(Qt::TabFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events arrive only while a button is down, and hovering would not
    // colour the cells.
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Window);
    verticalScrollBar()->setSingleStep(IconGridLayout::kCell / 2);
}

IconGridView::~IconGridView() {
    dropCellInterfaces();
}

// The list is emptied before the deletions, so no id can be used twice. An id of 0 marks a cell
// whose interface was not asked for yet.
void IconGridView::dropCellInterfaces() {
    for (unsigned id : std::exchange(m_cellIds, {}))
        if (id != 0)
            QAccessible::deleteAccessibleInterface(id);
}

// Makes a cell's interface on first request and returns the same one afterwards, so clients see a
// stable object per cell. A resize keeps them, since the cells keep their order; setSections()
// drops them, since an index may then mean another symbol.
QAccessibleInterface *IconGridView::cellInterface(int cell) const {
    if (cell < 0 || cell >= int(m_layout.cells.size()))
        return nullptr;
    if (m_cellIds.size() != m_layout.cells.size())
        m_cellIds.resize(m_layout.cells.size(), 0);
    unsigned &id = m_cellIds[size_t(cell)];
    // Registering hands the object to Qt's accessibility cache, which owns it until the id is
    // deleted.
    if (id == 0)
        id = QAccessible::registerAccessibleInterface(
            new IconCellAccessible(const_cast<IconGridView *>(this), cell));
    return QAccessible::accessibleInterface(id);
}

QString IconGridView::currentCellName() const {
    return m_focusCell < 0 ? QString() : m_layout.cells[size_t(m_focusCell)].name;
}

// Moves the keyboard's cell; -1 means none, and an index out of range is taken as -1. The readers
// of m_focusCell rely on this and on the reset in setSections() when they index the layout without
// a check.
void IconGridView::setCurrentCell(int cell) {
    if (cell < -1 || cell >= int(m_layout.cells.size()))
        cell = -1;
    if (cell == m_focusCell)
        return;
    m_focusCell = cell;
    if (cell >= 0)
        revealCell(cell);
    viewport()->update();
    // Announced only while the grid has the focus; otherwise a screen reader would be told that
    // the focus had left the search field.
    if (cell >= 0 && hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(cell);
        QAccessible::updateAccessibility(&event);
    }
}

// The common way in for keys and for accessibility presses. The range check also covers Return
// pressed while no cell is current, where the index is -1.
void IconGridView::pickCell(int cell) {
    if (cell >= 0 && cell < int(m_layout.cells.size()))
        emit chosen(m_layout.cells[size_t(cell)].name);
}

void IconGridView::revealCell(int cell) {
    const QRect rect = m_layout.cells[size_t(cell)].rect;
    QScrollBar *bar = verticalScrollBar();
    // Below the header pinned at the top, which covers the first rows' height.
    const int pinned = headerHeight();
    // A cell under the pinned header counts as hidden. With a 24 pixel header, a cell at 400 and
    // the bar at 390, 376 < 390 holds, so the bar goes to 376 less the spacing and the cell shows
    // just below the header.
    if (rect.top() - pinned < bar->value())
        bar->setValue(std::max(0, rect.top() - pinned - IconGridLayout::kSpacing));
    else if (rect.bottom() + 1 > bar->value() + viewport()->height())
        bar->setValue(rect.bottom() + 1 + IconGridLayout::kSpacing - viewport()->height());
}

// Finds the cell in the next row down or up that is nearest by its horizontal centre, or -1 when
// there is no such row. Rows are told apart by their top edge alone, so the step crosses section
// borders. Going down from the last column into a row of two cells lands on the second.
int IconGridView::cellInRow(int cell, bool down) const {
    const QRect from = m_layout.cells[size_t(cell)].rect;
    int best = -1;
    int bestTop = 0;
    int bestDistance = 0;
    for (int i = 0; i < int(m_layout.cells.size()); ++i) {
        const QRect r = m_layout.cells[size_t(i)].rect;
        if (down ? r.top() <= from.top() : r.top() >= from.top())
            continue;
        const int distance = std::abs(r.center().x() - from.center().x());
        // A nearer row wins whatever the distance; distance counts only within the same row. The
        // first cell seen is taken as it is, which is why bestTop may start at any value.
        const bool nearerRow = best < 0 || (down ? r.top() < bestTop : r.top() > bestTop);
        if (nearerRow || (r.top() == bestTop && distance < bestDistance)) {
            best = i;
            bestTop = r.top();
            bestDistance = distance;
        }
    }
    return best;
}

void IconGridView::keyPressEvent(QKeyEvent *event) {
    const int count = int(m_layout.cells.size());
    // Keys on the number pad carry KeypadModifier, so it is masked out; arrows and Enter work
    // there too. Other modifiers leave the key to the base class.
    if (count == 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Without a current cell the moves count from cell 0, so Right goes to cell 1 if there is one.
    const int cell = std::max(m_focusCell, 0);
    int next = -2;
    switch (event->key()) {
    case Qt::Key_Left:
        next = std::max(cell - 1, 0);
        break;
    case Qt::Key_Right:
        next = std::min(cell + 1, count - 1);
        break;
    case Qt::Key_Down:
        next = cellInRow(cell, true);
        if (next < 0)
            next = cell;
        break;
    case Qt::Key_Up:
        next = cellInRow(cell, false);
        // Nothing above means the first row: the focus is handed back through leftAtTop() and the
        // current cell stays, so that a return to the grid resumes there.
        if (next < 0) {
            event->accept();
            emit leftAtTop();
            return;
        }
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = count - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        event->accept();
        pickCell(m_focusCell);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    setCurrentCell(next);
}

void IconGridView::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    if (m_focusCell < 0) {
        // Starts at the chosen symbol where it shows, else at the first cell.
        int start = m_layout.cells.empty() ? -1 : 0;
        for (int i = 0; i < int(m_layout.cells.size()); ++i)
            if (m_layout.cells[size_t(i)].name == m_current) {
                start = i;
                break;
            }
        // With no cells start is -1, which equals the current value, and nothing happens.
        setCurrentCell(start);
    } else if (QAccessible::isActive()) {
        // The cell is unchanged since the focus left, so setCurrentCell() would return early and
        // say nothing; the focus is announced here instead.
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(m_focusCell);
        QAccessible::updateAccessibility(&focus);
    }
    viewport()->update();
}

void IconGridView::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

QFont IconGridView::headerFont() const {
    QFont font = QApplication::font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

int IconGridView::headerHeight() const {
    return kHeaderTop + QFontMetrics(headerFont()).height() + kHeaderBottom;
}

// The indexes and interfaces refer to the old cells and are reset before relayout() replaces them;
// a stale m_pressed or m_hovered would otherwise index past a shorter list. The reorder event
// follows the new layout, so clients that ask for children get the new ones.
void IconGridView::setSections(std::vector<IconSection> sections) {
    m_sections = std::move(sections);
    m_hovered = -1;
    m_pressed = -1;
    m_focusCell = -1;
    dropCellInterfaces();
    relayout();
    if (QAccessible::isActive()) {
        QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }
    verticalScrollBar()->setValue(0);
}

void IconGridView::setCurrentSelection(const QString &name) {
    m_current = name;
    viewport()->update();
}

// Needed after a change of sections, width or height. A new range can show or hide the scroll bar,
// which changes the viewport's width and brings another pass through resizeEvent().
void IconGridView::relayout() {
    m_layout = IconGridLayout::compute(m_sections, viewport()->width(), headerHeight());
    verticalScrollBar()->setRange(0, std::max(0, m_layout.height - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    viewport()->update();
}

void IconGridView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// The first cell of that name, in viewport coordinates; it lies outside the viewport when scrolled
// away. An unknown name gives a null rectangle.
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
    const int cell = m_layout.cellAt(viewportPoint + QPoint(0, offset));
    return cell < 0 ? QString() : m_layout.cells[size_t(cell)].name;
}

QString IconGridView::hoveredName() const {
    return m_hovered < 0 ? QString() : m_layout.cells[size_t(m_hovered)].name;
}

void IconGridView::setHovered(int cell) {
    // Mouse moves within one cell come in great number; the early return spares a repaint for
    // each.
    if (cell == m_hovered)
        return;
    m_hovered = cell;
    viewport()->update();
}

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
        // Filled over the viewport's whole width, so that cells scrolling beneath a pinned header
        // do not show through.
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
        if (section.bottom < visible.top())
            continue;
        // The sections run from top to bottom, so none after this one can be visible.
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
            // The chosen symbol keeps its accent fill under the mouse, because it is tested before
            // the hover.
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
                const QPoint at(rect.left() + (rect.width() - kSymbolSize) / 2,
                                rect.top() + (rect.height() - kSymbolSize) / 2);
                painter.drawPixmap(at, symbol);
            }
            if (i == m_focusCell && hasFocus()) {
                // The keyboard's cell: a ring that stands out from the window (and
                // from the accent fill of the chosen cell, inside which it is drawn).
                const QColor ring = selected ? pal.color(QPalette::HighlightedText)
                                             : WidgetKit::focusRingColor(pal);
                // The radius is the fill's 7 less the inset of 2, so the ring runs parallel to the
                // rounded edge.
                WidgetKit::drawFocusRing(painter, QRectF(rect).adjusted(2, 2, -2, -2), 5, ring);
            }
        }
    }

    int headerY = 0;
    // Drawn last, to lie over the cells painted above.
    const int pinned = m_layout.pinnedSection(offset, &headerY);
    if (pinned >= 0)
        drawHeader(size_t(pinned), headerY);
}

void IconGridView::mouseMoveEvent(QMouseEvent *event) {
    // nameAt() decides whether a cell can be hit at all, as it knows the pinned header; cellAt()
    // then gives the index for the same point in content coordinates.
    const QString name = nameAt(event->position().toPoint());
    int cell = -1;
    if (!name.isEmpty())
        cell =
            m_layout.cellAt(event->position().toPoint() + QPoint(0, verticalScrollBar()->value()));
    setHovered(cell);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void IconGridView::mousePressEvent(QMouseEvent *event) {
    m_pressed = -1;
    if (event->button() == Qt::LeftButton && !nameAt(event->position().toPoint()).isEmpty())
        m_pressed =
            m_layout.cellAt(event->position().toPoint() + QPoint(0, verticalScrollBar()->value()));
    event->accept();
}

void IconGridView::mouseReleaseEvent(QMouseEvent *event) {
    // Cleared for every release, whatever the button, and before chosen() goes out, so a press
    // serves for one pick at most.
    const int pressed = std::exchange(m_pressed, -1);
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    const QString name = nameAt(event->position().toPoint());
    // Press and release must fall on the same symbol; dragging off to another one cancels the
    // pick. The press index is still valid, since setSections() resets it along with the cells.
    if (!name.isEmpty() && name == m_layout.cells[size_t(pressed)].name)
        emit chosen(name);
}

bool IconGridView::viewportEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString name = nameAt(help->pos());
        if (name.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), name, viewport());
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
    // close() also deletes the popup, so a holder needs a pointer that clears itself, such as
    // QPointer.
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
    m_clear->setFocusPolicy(Qt::TabFocus);
    m_clear->setVisible(false);
    m_grid->setObjectName(QStringLiteral("iconGrid"));
    m_grid->setFixedHeight(kGridHeight);
    m_grid->setCurrentSelection(currentSelection);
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
    // The popup follows its size hint, so it shrinks when the short "no results" label takes the
    // grid's place. Its width then comes from the children, which is why both get the full width
    // less the frame below.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(searchRow);
    layout->addWidget(WidgetKit::divider(this));
    layout->addWidget(m_grid);
    layout->addWidget(m_noResults);
    m_grid->setFixedWidth(kWidth - 2 * frameWidth());
    m_noResults->setFixedWidth(kWidth - 2 * frameWidth());

    connect(m_search, &QLineEdit::textChanged, this, &IconPickerPopup::searchChanged);
    // clear() raises textChanged, so searchChanged() restores the full catalog and hides this
    // button.
    connect(m_clear, &QToolButton::clicked, m_search, [this] { m_search->clear(); });
    // The choice is just passed on; the popup does not close itself here.
    connect(m_grid, &IconGridView::chosen, this, &IconPickerPopup::chosen);
    connect(m_grid, &IconGridView::leftAtTop, m_search,
            [this] { m_search->setFocus(Qt::BacktabFocusReason); });
    m_search->installEventFilter(this);
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &IconPickerPopup::retranslate);
    // Also the first filling: until this call the grid has no sections and the field no
    // placeholder.
    retranslate();
    setFocusProxy(m_search);
}

bool IconPickerPopup::eventFilter(QObject *watched, QEvent *event) {
    // Down from the search field goes into the grid.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // While the grid is hidden for want of results, the key stays with the search field.
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier &&
            m_grid->isVisibleTo(this)) {
            m_grid->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void IconPickerPopup::retranslate() {
    m_search->setPlaceholderText(L("icon.search.ph"));
    m_search->setAccessibleName(L("icon.search.ph"));
    m_clear->setAccessibleName(AccessibleTexts::clearSearch());
    m_noResults->setText(L("icon.noResults"));
    // The section titles are translated text, so the grid is filled anew from the present search;
    // this also scrolls it to the top and drops its current cell.
    m_grid->setSections(iconPickerSections(m_search->text()));
}

// Shows either the grid or the "no results" label. The grid is emptied as well when it is hidden,
// so no old cells remain in its accessibility tree.
void IconPickerPopup::searchChanged() {
    const QString text = m_search->text();
    m_clear->setVisible(!text.isEmpty());
    auto sections = iconPickerSections(text);
    bool any = false;
    for (const IconSection &section : sections)
        any = any || !section.names.isEmpty();
    m_grid->setSections(std::move(sections));
    m_grid->setVisible(any);
    m_noResults->setVisible(!any);
}

void IconPickerPopup::popUp() {
    // The position below depends on width() and height(), which are settled only after this.
    adjustSize();
    // Centred under the field: a field 200 wide at x = 100 and a popup 300 wide give 100 + (100 -
    // 150) = 50.
    QPoint at = m_field->mapToGlobal(QPoint(m_field->width() / 2 - width() / 2, m_field->height()));
    if (const QScreen *screen = m_field->screen()) {
        const QRect area = screen->availableGeometry();
        // The last x that fits is right() - width() + 1, as right() is the last column inside:
        // 1919 - 300 + 1 = 1620. The inner max() keeps the upper bound from falling below the
        // lower one on a screen narrower than the popup, which std::clamp does not allow.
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
    m_search->setFocus(Qt::PopupFocusReason);
}

// Emitted for every way of hiding, be it Escape, a click outside or a call to close().
void IconPickerPopup::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    emit closed();
}

// Escape gets here from the search field or the grid, which leave it unhandled.
void IconPickerPopup::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void IconPickerPopup::mousePressEvent(QMouseEvent *event) {
    // The click that closes the popup from the field would otherwise reach the field
    // again and open a new popup at once.
    if (!rect().contains(event->position().toPoint()) && m_field &&
        QRect(m_field->mapToGlobal(QPoint(0, 0)), m_field->size())
            .contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    // QWidget's handler closes a popup on a press outside it, so the attribute has to be set
    // before this call.
    QFrame::mousePressEvent(event);
}
