#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QFrame;
class QLabel;
class QPainter;
class QPushButton;
class QRectF;
class QWidget;

// The platform's semantic colours, text sizes and the few widget habits every
// window shares: plain-text labels and buttons, dividers, the prominent button.
namespace WidgetKit {

// The keys that confirm and cancel a sheet or window.
inline const QKeySequence kConfirmKey{Qt::CTRL | Qt::Key_Return};
inline const QKeySequence kCancelKey{Qt::CTRL | Qt::Key_Escape};
inline const QColor kSuccessColor{52, 199, 89};
inline const QColor kFailureColor{255, 59, 48};
inline const QColor kWarningColor{255, 149, 0};

// A text size in proportion to the platform's body font, which stands for 13 points.
// The first keeps the base's weight; the second sets it.
QFont scaledFont(const QFont &base, double points);
QFont scaledFont(const QFont &base, double points, QFont::Weight weight);
// The colour with its opacity multiplied by `factor`.
QColor withAlpha(QColor color, double factor);
// The colour at `opacity`, whatever its own was.
QColor withOpacity(QColor color, double opacity);

// The contrast of two colours as the accessibility guidelines measure it, from 1 to
// 21; a translucent colour counts as drawn over the other.
double contrastRatio(const QColor &foreground, const QColor &background);
// `color` drawn over the opaque `background`.
QColor composited(const QColor &color, const QColor &background);
// The mark of the focused control: the accent where it stands out at 3:1 from the
// window, the fields and the buttons, else the window's text colour.
QColor focusRingColor(const QPalette &palette);
// Draws that mark: a ring of `color`, two pixels wide, along `rect`
// with corners of `radius`, antialiased; the painter's state is kept.
void drawFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color);

// A placeholder colour that reads at 4.5:1 on the palette's Base: its own where it
// does, else the text colour at the least opacity that does.
QColor readablePlaceholder(const QPalette &palette);
// Puts the platform's style under one that draws every focus rectangle as a ring
// of focusRingColor(), two pixels wide, so a focused control always shows it: on a
// selected row in the colour that stands out from the selection, and around a
// focused flat button too.
void installFocusRings();

// Keeps the application palette's placeholders readable, also after the desktop
// changes the palette (some dark schemes give them almost the field's colour).
void keepPlaceholdersReadable();

// The widget that takes the focus for `widget`: itself, its focus proxy, or the
// first of its children that takes it.
QWidget *focusTarget(QWidget *widget);

// A label that never reads its text as rich text.
QLabel *plainLabel(const char *objectName, QWidget *parent);
QFrame *divider(QWidget *parent);
// Sets the text only when it differs, so a redraw keeps selections and layout.
void setText(QLabel *label, const QString &text);
// A button label is plain text: '&' is doubled so it never becomes a mnemonic, and
// the shortcut (which setText() would drop) is set again after it.
void setButtonText(QAbstractButton *button, const QString &text,
                   const QKeySequence &key = QKeySequence());
// Moves `widget` in the focus chain to just after the last widget inside `container`
// that takes the focus (nothing happens while none does): for a part made later than
// the controls shown after it.
void placeAfterInFocusChain(QWidget *widget, QWidget *container);
// The colours of a filled control: the fill, moved from `tint` only as far as needed
// to stand apart from each of `against` (the plain controls' colours) at 3:1 and for
// `text` (or, failing that, black or white) to read at 4.5:1 on it.
struct FilledColors {
    QColor fill;
    QColor text;
};
FilledColors filledColors(const QColor &tint, const QColor &text, const QList<QColor> &against);
// The colours a filled button of `tint` (the accent while invalid) is drawn in.
FilledColors filledButtonColors(const QAbstractButton *button);
// Drawn by us, not the style, while enabled: filled in `tint` (the palette's accent
// while invalid) with readable text, a ring while focused; a disabled button keeps
// the style's plain look. Never pressed by a plain Return, only by its shortcut or a
// click.
void makeFilled(QPushButton *button, const QColor &tint = QColor());
// Filled in the accent colour.
void makeProminent(QPushButton *button);
// One frame of the small turning ring shown while something runs; `step` counts
// twelfths of a turn.
void drawSpinnerRing(QPainter &painter, const QRectF &ring, int step, const QColor &color);
// That frame as a square icon of `size` points, for a button to show.
QIcon spinnerIcon(int step, int size, const QColor &color, qreal ratio);

// The behaviour of a row of segments of which at most one is chosen, whatever the
// buttons look like: a click, an arrow key on the focused segment, or an assistive
// technology's press or toggle all choose a segment the same way, and the chosen
// one is never unchosen. Tab reaches the row once, at its chosen segment (or the
// first while none is chosen), as it reaches a group of radio buttons.
class SegmentGroup : public QObject {
    Q_OBJECT
public:
    explicit SegmentGroup(QWidget *row);

    // The segment goes at the end of the row and right after the previous one (or
    // the row itself) in the focus chain, wherever it was made.
    void addSegment(QAbstractButton *button);
    void clear(); // deletes the segments
    int count() const { return int(m_buttons.size()); }
    QAbstractButton *segment(int index) const;
    int currentIndex() const { return m_current; }
    // Silent; -1 chooses none.
    void setCurrentIndex(int index);

signals:
    // The user chose another segment.
    void activated(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void toggled(QAbstractButton *button, bool checked);
    void choose(int index, bool byUser);
    void syncButtons();

    QWidget *m_row;
    QList<QPointer<QAbstractButton>> m_buttons;
    int m_current = -1;
    bool m_syncing = false;
};

} // namespace WidgetKit
