#include "platform/WidgetKit.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace WidgetKit {

QFont scaledFont(const QFont &base, double points) {
    QFont font = base;
    const double body = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    font.setPointSizeF(body * points / 13.0);
    return font;
}

QFont scaledFont(const QFont &base, double points, QFont::Weight weight) {
    QFont font = scaledFont(base, points);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, double factor) {
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

namespace {

double luminance(const QColor &color) {
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

} // namespace

QColor composited(const QColor &color, const QColor &background) {
    const QColor top = color.toRgb();
    const QColor bottom = background.toRgb();
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

double contrastRatio(const QColor &foreground, const QColor &background) {
    const double a = luminance(composited(foreground, background));
    const double b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor focusRingColor(const QPalette &palette) {
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    if (contrastRatio(accent, window) >= 3.0)
        return accent;
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QLabel *plainLabel(const char *objectName, QWidget *parent) {
    auto *label = new QLabel(parent);
    if (objectName)
        label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void setText(QLabel *label, const QString &text) {
    if (label->text() != text)
        label->setText(text);
}

void setButtonText(QAbstractButton *button, const QString &text, const QKeySequence &key) {
    QString label = text;
    label.replace(u'&', QStringLiteral("&&"));
    if (label == button->text() && button->shortcut() == key)
        return;
    button->setText(label);
    button->setShortcut(key);
}

void placeAfterInFocusChain(QWidget *widget, QWidget *container) {
    QWidget *last = nullptr;
    for (QWidget *w = container->nextInFocusChain(); w && w != container && container->isAncestorOf(w);
         w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus)
            last = w;
    if (last && widget->focusPolicy() != Qt::NoFocus)
        QWidget::setTabOrder(last, widget);
}

void makeProminent(QPushButton *button) {
    QPalette palette = button->palette();
    // A disabled button keeps the plain look.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, palette.color(group, QPalette::Highlight));
        palette.setColor(group, QPalette::ButtonText,
                         palette.color(group, QPalette::HighlightedText));
    }
    button->setPalette(palette);
    button->setAutoDefault(false);
    button->setDefault(false);
}

void drawSpinnerRing(QPainter &painter, const QRectF &ring, int step, const QColor &color) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, -step * 30 * 16, 270 * 16);
}

QIcon spinnerIcon(int step, int size, const QColor &color, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawSpinnerRing(painter, QRectF(2, 2, size - 4, size - 4), step, color);
    painter.end();
    return QIcon(pixmap);
}

SegmentGroup::SegmentGroup(QWidget *row) : QObject(row), m_row(row) {}

void SegmentGroup::addSegment(QAbstractButton *button) {
    button->setCheckable(true);
    button->setAutoExclusive(false);
    QWidget *previous = m_buttons.isEmpty() ? m_row : m_buttons.last().data();
    m_buttons.append(button);
    // setTabOrder() leaves out a widget without focus, as the row usually is; the
    // row is given one that Tab never stops at for the moment it takes.
    if (previous) {
        const Qt::FocusPolicy policy = previous->focusPolicy();
        if (policy == Qt::NoFocus)
            previous->setFocusPolicy(Qt::ClickFocus);
        QWidget::setTabOrder(previous, button);
        if (policy == Qt::NoFocus)
            previous->setFocusPolicy(policy);
    }
    button->installEventFilter(this);
    connect(button, &QAbstractButton::toggled, this,
            [this, button](bool checked) { toggled(button, checked); });
    syncButtons();
}

void SegmentGroup::clear() {
    const auto buttons = std::exchange(m_buttons, {});
    for (const QPointer<QAbstractButton> &button : buttons)
        delete button.data();
}

QAbstractButton *SegmentGroup::segment(int index) const {
    return index >= 0 && index < m_buttons.size() ? m_buttons[index].data() : nullptr;
}

void SegmentGroup::setCurrentIndex(int index) {
    choose(index, false);
}

void SegmentGroup::toggled(QAbstractButton *button, bool checked) {
    if (m_syncing)
        return;
    const int index = int(m_buttons.indexOf(button));
    // A click or toggle on the chosen segment keeps it chosen; on another, it
    // chooses that one.
    if (checked && index != m_current)
        choose(index, true);
    else
        syncButtons();
}

void SegmentGroup::choose(int index, bool byUser) {
    if (index < -1 || index >= m_buttons.size())
        index = -1;
    const bool changed = index != m_current;
    m_current = index;
    syncButtons();
    if (byUser && changed)
        emit activated(index);
}

void SegmentGroup::syncButtons() {
    m_syncing = true;
    const int tabStop = m_current >= 0 ? m_current : 0;
    for (int i = 0; i < m_buttons.size(); ++i) {
        QAbstractButton *button = m_buttons[i];
        if (!button)
            continue;
        if (button->isChecked() != (i == m_current))
            button->setChecked(i == m_current);
        button->setFocusPolicy(i == tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    }
    m_syncing = false;
}

bool SegmentGroup::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const int from = int(m_buttons.indexOf(qobject_cast<QAbstractButton *>(watched)));
    if (from < 0 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const bool rightToLeft = m_row->layoutDirection() == Qt::RightToLeft;
    int to = -1;
    switch (key->key()) {
    case Qt::Key_Left:
        to = rightToLeft ? from + 1 : from - 1;
        break;
    case Qt::Key_Right:
        to = rightToLeft ? from - 1 : from + 1;
        break;
    case Qt::Key_Up:
        to = from - 1;
        break;
    case Qt::Key_Down:
        to = from + 1;
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = int(m_buttons.size()) - 1;
        break;
    default:
        return false;
    }
    // Past either end the key does nothing, and goes no further.
    to = std::clamp(to, 0, int(m_buttons.size()) - 1);
    while (to >= 0 && to < m_buttons.size() && m_buttons[to] && !m_buttons[to]->isEnabled())
        to += to < from ? -1 : 1;
    if (to < 0 || to >= m_buttons.size() || to == from || !m_buttons[to])
        return true;
    QPointer<QAbstractButton> target = m_buttons[to];
    choose(to, true);
    if (target)
        target->setFocus(to < from ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

} // namespace WidgetKit
