/*
 * Builds the settings window's shared look: text styles and colours derived from a caller's font
 * and palette, a few small controls, and helpers that assemble card pages, labelled rows and
 * confirmation boxes. Cards go into the layout that the page helpers hand back, which sits inside
 * a scroll area. The stepper keeps two paths apart: values set by code are silent, while clicks on
 * its buttons emit a signal. A confirmation box is created with blank buttons and gets its wording
 * in a second call, which finds those buttons by object name.
 */
#include "settings/SettingsKit.h"

#include "core/AccessibleTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace SettingsStyle {

QFont font(const QFont &base, double points, QFont::Weight weight) {
    return WidgetKit::scaledFont(base, points, weight);
}

QFont headline(const QFont &base) {
    return font(base, 13, QFont::Bold);
}
QFont subheadline(const QFont &base) {
    return font(base, 11);
}
QFont callout(const QFont &base) {
    return font(base, 12);
}
QFont caption(const QFont &base) {
    return font(base, 10);
}
QFont caption2(const QFont &base) {
    return font(base, 9.5);
}
QFont monospace(const QFont &base, double points) {
    QFont f = font(base, points);
    f.setFamily(QStringLiteral("monospace"));
    // The hint lets Qt fall back to another fixed-pitch font where no family is called
    // "monospace".
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    return f;
}

// Derived from the window text colour, so it follows light and dark palettes.
QColor secondary(const QPalette &palette) {
    return WidgetKit::withAlpha(palette.color(QPalette::WindowText), 0.55);
}
QColor accent(const QPalette &palette) {
    return palette.color(QPalette::Highlight);
}
QColor green() {
    return WidgetKit::kSuccessColor;
}
QColor red() {
    return WidgetKit::kFailureColor;
}
QColor orange() {
    return WidgetKit::kWarningColor;
}

void setTextColor(QWidget *widget, const QColor &color) {
    // setPalette sends a palette change event, so leaving early when the colour is already there
    // stops a caller that recolours on such events from triggering itself again.
    QPalette p = widget->palette();
    if (p.color(QPalette::WindowText) == color && p.color(QPalette::ButtonText) == color)
        return;
    // Labels draw with WindowText, buttons with ButtonText and text views with Text; setting all
    // three lets one call serve each kind.
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::ButtonText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

void drawCurrentRowMark(QPainter *painter, const QStyleOptionViewItem &option) {
    // The inset keeps the ring's rectangle within the row: a row of 200 by 40 gets one of 196 by
    // 36.
    WidgetKit::drawFocusRing(*painter, QRectF(option.rect).adjusted(2, 2, -2, -2), 5,
                             WidgetKit::focusRingColor(option.palette));
}

} // namespace SettingsStyle

SettingCard::SettingCard(QWidget *parent) : QFrame(parent), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(14, 14, 14, 14);
    m_layout->setSpacing(10);
    // Maximum makes the size hint the upper limit for the height, so spare room on a page does not
    // stretch the card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// Replaces QFrame's own painting, so a frame shape set on the card would not show. The corners
// outside the rounded path stay unpainted and let the parent's background through.
void SettingCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, palette().color(QPalette::Base));
}

// Segments are numbered from 0 in creation order: a count of 3 gives "segment0" to "segment2".
SegmentedControl::SegmentedControl(int count, QWidget *parent)
    : QWidget(parent), m_group(new WidgetKit::SegmentGroup(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < count; ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("segment%1").arg(i));
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_group->addSegment(button);
        layout->addWidget(button);
    }
    connect(m_group, &WidgetKit::SegmentGroup::activated, this, &SegmentedControl::activated);
}

int SegmentedControl::currentIndex() const {
    return m_group->currentIndex();
}

void SegmentedControl::setCurrentIndex(int index) {
    m_group->setCurrentIndex(index);
}

// An index for which the group returns no button is ignored.
void SegmentedControl::setSegmentText(int index, const QString &text) {
    if (QAbstractButton *b = m_group->segment(index))
        SettingsStyle::setButtonText(b, text);
}

QToolButton *SegmentedControl::segment(int index) const {
    return qobject_cast<QToolButton *>(m_group->segment(index));
}

// The value starts at the minimum. The minimum must not exceed the maximum, since std::clamp is
// undefined for a reversed range.
Stepper::Stepper(int minimum, int maximum, QWidget *parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_value(minimum),
      m_label(SettingsStyle::plainLabel("value", this)), m_down(new QToolButton(this)),
      m_up(new QToolButton(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_down->setObjectName(QStringLiteral("decrement"));
    m_up->setObjectName(QStringLiteral("increment"));
    m_down->setText(QStringLiteral("\u2212"));
    m_up->setText(QStringLiteral("+"));
    // Holding a button down repeats its click, and each repeat is a full step with its own signal.
    m_down->setAutoRepeat(true);
    m_up->setAutoRepeat(true);
    // Right alignment keeps short numbers beside the buttons within the reserved width, which fits
    // "999" even when the maximum is 365.
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for the widest value, so the buttons do not move while stepping.
    m_label->setMinimumWidth(
        m_label->fontMetrics().horizontalAdvance(QString::number(std::max(maximum, 999))));
    layout->addWidget(m_label);
    layout->addWidget(m_down);
    layout->addWidget(m_up);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_up, &QToolButton::clicked, this, [this] { step(+1); });
    redraw();
}

// The buttons show only signs, so a screen reader needs names that say what they change.
void Stepper::setValueLabel(const QString &label) {
    setAccessibleName(label);
    m_label->setAccessibleName(label);
    m_down->setAccessibleName(AccessibleTexts::decrease(label));
    m_up->setAccessibleName(AccessibleTexts::increase(label));
}

// Out-of-range values are pulled in without a signal: with a range of 1 to 365, 400 becomes 365.
void Stepper::setValue(int value) {
    value = std::clamp(value, m_minimum, m_maximum);
    if (value == m_value && m_label->text() == QString::number(value))
        return;
    m_value = value;
    redraw();
}

// A step past a limit clamps back to the current value and emits nothing. Otherwise the value and
// display are updated before the signal, so a slot that calls setValue works on the new state.
void Stepper::step(int delta) {
    const int next = std::clamp(m_value + delta, m_minimum, m_maximum);
    if (next == m_value)
        return;
    m_value = next;
    redraw();
    emit valueStepped(m_value);
}

void Stepper::redraw() {
    m_label->setText(QString::number(m_value));
    m_down->setEnabled(m_value > m_minimum);
    m_up->setEnabled(m_value < m_maximum);
}

// The step counter wraps after 12 ticks of 80 ms, that is every 960 ms. The timer is only set up
// here; showing the widget starts it.
BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this)) {
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BusyIndicator::sizeHint() const {
    return {14, 14};
}

void BusyIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const int side = std::min(width(), height());
    // Centres a square ring with a margin of 2: at 14 by 14 it is 10 wide at (2, 2), at 20 by 14
    // it is 10 wide at (5, 2).
    const QRectF ring((width() - side) / 2.0 + 2, (height() - side) / 2.0 + 2, side - 4, side - 4);
    WidgetKit::drawSpinnerRing(painter, ring, m_step, SettingsStyle::secondary(palette()));
}

void BusyIndicator::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_timer->start();
}

// A hidden indicator causes no timer wakeups. The step is kept, so the animation resumes where it
// stopped.
void BusyIndicator::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_timer->stop();
}

// Returns the scroll area and writes the content's layout to `stack`, which must not be null.
QScrollArea *makeCardPage(QWidget *parent, QVBoxLayout **stack) {
    auto *scroll = new QScrollArea(parent);
    // A container, not a stop of its own: its controls take the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    // The scroll area takes ownership of the content here. Its layout has to be installed before
    // this call, as QScrollArea requires.
    scroll->setWidget(content);
    *stack = layout;
    return scroll;
}

// The tab must not have a layout yet. The result is the inner layout that scrolls, not the outer
// one holding the scroll area.
QVBoxLayout *makeCardTab(QWidget *tab) {
    auto *outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *stack = nullptr;
    outer->addWidget(makeCardPage(tab, &stack));
    return stack;
}

// Appends to the card, so call it before adding rows if the title is to stand on top.
QLabel *addCardTitle(SettingCard *card, const char *objectName, const QFont &base) {
    QLabel *title = SettingsStyle::plainLabel(objectName, card);
    title->setFont(SettingsStyle::headline(base));
    card->contentLayout()->addWidget(title);
    card->contentLayout()->addWidget(SettingsStyle::divider(card));
    return title;
}

// The focus policy is read once, so set it before calling. A Stepper keeps QWidget's default of no
// focus and therefore gets no buddy; its accessible names come from setValueLabel.
void addLabelledRow(QVBoxLayout *into, QLabel *label, QWidget *control) {
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(control);
    into->addLayout(row);
    // A control the user can reach is labelled by the text before it.
    if (control->focusPolicy() != Qt::NoFocus)
        label->setBuddy(control);
}

// The box is returned unshown and deletes itself when closed, so a caller that keeps it should
// hold a QPointer.
QMessageBox *makeConfirmBox(QWidget *parent, const char *objectName, QPushButton **confirm) {
    auto *box = new QMessageBox(parent);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    // Markup characters in the main text appear literally.
    box->setTextFormat(Qt::PlainText);
    QPushButton *cancel = box->addButton(QString(), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    *confirm = box->addButton(QString(), QMessageBox::DestructiveRole);
    (*confirm)->setObjectName(QStringLiteral("confirm"));
    // Escape and Enter both lead to cancel, so the destructive choice takes a deliberate move to
    // the other button.
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    return box;
}

// Can be called again while the box is open, for instance after a language change, because the
// buttons are looked up each time.
void setConfirmTexts(QMessageBox *box, const QString &text, const QString &informative,
                     const QString &cancel, const QString &confirm) {
    box->setText(text);
    box->setInformativeText(informative);
    if (auto *b = box->findChild<QPushButton *>(QStringLiteral("cancel")))
        SettingsStyle::setButtonText(b, cancel);
    if (auto *b = box->findChild<QPushButton *>(QStringLiteral("confirm")))
        SettingsStyle::setButtonText(b, confirm);
}
