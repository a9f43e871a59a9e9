#pragma once

#include "platform/WidgetKit.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QKeySequence>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QMessageBox;
class QPushButton;
class QPainter;
class QStyleOptionViewItem;
class QTimer;
class QToolButton;
class QVBoxLayout;

// The small pieces the settings tabs are drawn with: text styles and colours,
// plain-text labels, cards, a segmented picker, a stepper and a spinner.
namespace SettingsStyle {

// Text styles in proportion to the platform's body font, which stands for 13 points.
QFont font(const QFont &base, double points, QFont::Weight weight = QFont::Normal);
QFont headline(const QFont &base);
QFont subheadline(const QFont &base);
QFont callout(const QFont &base);
QFont caption(const QFont &base);
QFont caption2(const QFont &base);
QFont monospace(const QFont &base, double points);

QColor secondary(const QPalette &palette);
QColor accent(const QPalette &palette);
QColor green();
QColor red();
QColor orange();

using WidgetKit::divider;
using WidgetKit::makeProminent;
using WidgetKit::plainLabel;
using WidgetKit::setButtonText;
void setTextColor(QWidget *widget, const QColor &color);
// The mark of a list's current row while the list has the focus: a ring inside the
// row, in the focus colour.
void drawCurrentRowMark(QPainter *painter, const QStyleOptionViewItem &option);

} // namespace SettingsStyle

// A card: its content inset 14 on every side, on the control background, with
// corners of radius 10. contentLayout() is a vertical stack with spacing 10.
class SettingCard : public QFrame {
    Q_OBJECT
public:
    explicit SettingCard(QWidget *parent = nullptr);
    QVBoxLayout *contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

// Segments side by side, at most one checked. setCurrentIndex is silent;
// activated() comes from the user choosing another segment (click, arrow key, or an
// assistive press).
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(int count, QWidget *parent = nullptr);

    int currentIndex() const; // -1 when none is checked
    void setCurrentIndex(int index);
    void setSegmentText(int index, const QString &text);
    QToolButton *segment(int index) const;

signals:
    void activated(int index);

private:
    WidgetKit::SegmentGroup *m_group;
};

// A value with "−" and "+" buttons within a range; the buttons are disabled at
// the bounds. setValue is silent; valueStepped() comes from the buttons only.
class Stepper : public QWidget {
    Q_OBJECT
public:
    Stepper(int minimum, int maximum, QWidget *parent = nullptr);

    int value() const { return m_value; }
    void setValue(int value); // clamped to the range
    QToolButton *decrementButton() const { return m_down; }
    QToolButton *incrementButton() const { return m_up; }
    // The label of the value, which names the value and both buttons for screen readers.
    void setValueLabel(const QString &label);

signals:
    void valueStepped(int value);

private:
    void step(int delta);
    void redraw();

    int m_minimum;
    int m_maximum;
    int m_value;
    QLabel *m_label;
    QToolButton *m_down;
    QToolButton *m_up;
};

// An indeterminate spinner at small control size; it turns only while shown.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_step = 0;
};

class QScrollArea;
// A vertically scrolling area whose content takes its width, holding a vertical
// stack with spacing 20, inset 20. Cards go into *stack; the caller adds the
// flexible space after them.
QScrollArea *makeCardPage(QWidget *parent, QVBoxLayout **stack);
// Fills a tab with a card page; returns its stack.
QVBoxLayout *makeCardTab(QWidget *tab);
// A card's first rows: its title in the headline style over a divider.
QLabel *addCardTitle(SettingCard *card, const char *objectName, const QFont &base);
// A row of a label, then flexible space, then the control it names.
void addLabelledRow(QVBoxLayout *into, QLabel *label, QWidget *control);
// A warning asking before something is removed, deleted once closed: plain text, a
// "cancel" button (the default, also Escape) and a destructive "confirm" one, which
// *confirm is set to. The texts come from setConfirmTexts().
QMessageBox *makeConfirmBox(QWidget *parent, const char *objectName, QPushButton **confirm);
void setConfirmTexts(QMessageBox *box, const QString &text, const QString &informative,
                     const QString &cancel, const QString &confirm);
