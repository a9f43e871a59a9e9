#pragma once

#include <QAbstractScrollArea>
#include <QFrame>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

class QAccessibleInterface;
class QLabel;
class QLineEdit;
class QToolButton;

// One titled group of the picker's grid.
struct IconSection {
    QString title;
    QStringList names;
    bool operator==(const IconSection &) const = default;
};

// The grid's groups for a search text: the catalog's categories while it is empty,
// else one "Search Results" group (present even when nothing matched).
std::vector<IconSection> iconPickerSections(const QString &searchText);

// Where the grid draws its headers and cells, in content coordinates, for a width.
struct IconGridLayout {
    static constexpr int kColumns = 8;
    static constexpr int kCell = 44;
    static constexpr int kSpacing = 4;
    static constexpr int kPadding = 10;
    static constexpr int kSectionSpacing = 12;

    struct Section {
        QRect header;
        int firstCell = 0;
        int cellCount = 0;
        int bottom = 0; // below its last row
    };
    struct Cell {
        QString name;
        QRect rect;
    };
    std::vector<Section> sections;
    std::vector<Cell> cells;
    int height = 0;

    static IconGridLayout compute(const std::vector<IconSection> &sections, int width,
                                  int headerHeight);
    // The cell at a content point, or -1.
    int cellAt(const QPoint &point) const;
    // The section whose header is pinned at the top while the content is scrolled by
    // `offset`, and where that header is drawn (0, or above 0 while the next section
    // pushes it out); -1 when none.
    int pinnedSection(int offset, int *headerY = nullptr) const;
};

// The scrolling grid of symbol cells with section headers that stay pinned at the top.
// Only the visible cells are drawn.
// By keyboard a current cell is marked while the grid has the focus: the arrow keys
// move it, Return or Space picks it, Up from the top row leaves for the search field.
// Each cell is an item of the accessibility tree, named by its symbol name.
class IconGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit IconGridView(QWidget *parent = nullptr);
    ~IconGridView() override;

    void setSections(std::vector<IconSection> sections);
    const std::vector<IconSection> &sections() const { return m_sections; }
    void setCurrentSelection(const QString &name);
    QString currentSelection() const { return m_current; }
    const IconGridLayout &gridLayout() const { return m_layout; }
    // A cell's rectangle in viewport coordinates.
    QRect visualRect(const QString &name) const;
    QString hoveredName() const;
    QString nameAt(const QPoint &viewportPoint) const;
    // The keyboard's cell, -1 while there is none.
    int currentCell() const { return m_focusCell; }
    void setCurrentCell(int cell);
    QString currentCellName() const;
    // What an assistive press on a cell does: picks it, as a click would.
    void pickCell(int cell);
    // The accessibility tree's item for a cell, made once per layout.
    QAccessibleInterface *cellInterface(int cell) const;

signals:
    void chosen(const QString &name);
    // Up was pressed in the top row.
    void leftAtTop();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void relayout();
    void dropCellInterfaces();
    void revealCell(int cell);
    // The cell in the next (`down`) or previous row nearest to `cell`'s column, or -1.
    int cellInRow(int cell, bool down) const;
    void setHovered(int cell);
    int headerHeight() const;
    QFont headerFont() const;

    std::vector<IconSection> m_sections;
    IconGridLayout m_layout;
    QString m_current;
    int m_hovered = -1;
    int m_pressed = -1;
    int m_focusCell = -1;
    mutable std::vector<unsigned> m_cellIds; // QAccessible ids, 0 where none was made
};

// The picker's popup: a search field (focused), a clear button while it holds text,
// and the grid or "No matching icons". Made fresh for each opening; deletes itself
// when closed.
class IconPickerPopup : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kGridHeight = 320;

    // `field` is the widget it opens from: a click on it closes the popup only.
    IconPickerPopup(const QString &currentSelection, QWidget *field);

    QLineEdit *searchField() const { return m_search; }
    QToolButton *clearButton() const { return m_clear; }
    IconGridView *grid() const { return m_grid; }
    QLabel *noResultsLabel() const { return m_noResults; }

    // Shows it below the field, kept on the field's screen.
    void popUp();

signals:
    void chosen(const QString &name);
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void searchChanged();
    void retranslate();

    QWidget *m_field;
    QLabel *m_glass;
    QLineEdit *m_search;
    QToolButton *m_clear;
    IconGridView *m_grid;
    QLabel *m_noResults;
};
