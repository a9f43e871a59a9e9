/*
 * Draws focus rings, filled buttons, spinners and segmented button rows from the application's
 * palette, measuring contrast so that they stand out on light and dark palettes alike. The choices
 * of ring, placeholder and fill colour rest on contrastRatio, which compares luminances. A proxy
 * style and a palette watcher act on the whole application, so the calls that install them need
 * the QApplication to exist. Filled buttons and chosen segments share one event filter, which
 * works out its colours at each paint. SegmentGroup keeps the chosen index and writes the buttons'
 * checked states from it, not the reverse.
 */
#include "platform/WidgetKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <utility>

namespace WidgetKit {

// `points` is on a scale where 13 stands for the base font's own size: with a 10 pt base, 13 gives
// 10 pt and 26 gives 20 pt. A font sized in pixels reports a point size of -1, so 10 pt stands in
// for it.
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

// Multiplies the alpha the colour already has, where withOpacity replaces it: a colour at 0.5 with
// a factor of 0.5 ends at 0.25 here, but stays at 0.5 there.
QColor withAlpha(QColor color, double factor) {
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

namespace {

// Relative luminance, from 0 for black to 1 for white: each sRGB channel is made linear before
// weighting. Alpha is ignored, so a translucent colour has to be composited first.
double luminance(const QColor &color) {
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

} // namespace

// The result is opaque. The background's own alpha is not looked at, so it counts as solid.
QColor composited(const QColor &color, const QColor &background) {
    const QColor top = color.toRgb();
    const QColor bottom = background.toRgb();
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Runs from 1 (no difference) to 21 (black on white). The foreground may be translucent, since it
// is blended over the background first; the 0.05 terms keep the divisor above zero for black.
double contrastRatio(const QColor &foreground, const QColor &background) {
    const double a = luminance(composited(foreground, background));
    const double b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor focusRingColor(const QPalette &palette) {
    // Rings are drawn on the window, on fields and on buttons (whose face the style
    // shades a little lighter).
    const QColor button = palette.color(QPalette::Active, QPalette::Button);
    const QColor grounds[] = {palette.color(QPalette::Active, QPalette::Window),
                              palette.color(QPalette::Active, QPalette::Base), button,
                              button.lighter(125)};
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    // One ring colour serves all these grounds, so the accent must reach 3.0 on every one; a
    // single miss gives the window text colour, which is returned without a test of its own.
    if (std::all_of(std::begin(grounds), std::end(grounds),
                    [&](const QColor &ground) { return contrastRatio(accent, ground) >= 3.0; }))
        return accent;
    return palette.color(QPalette::Active, QPalette::WindowText);
}

// The pen is centred on the outline and so reaches 1 beyond `rect` on each side: callers pass a
// rectangle inset by 1 to keep the ring from being clipped. The painter gets its own state back.
void drawFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

QColor readablePlaceholder(const QPalette &palette) {
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor own = palette.color(QPalette::Active, QPalette::PlaceholderText);
    if (contrastRatio(own, base) >= 4.5)
        return own;
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    // Tries the text colour from 50% to 95% opacity and takes the first that reaches 4.5, so the
    // hint stays as faint as it can beside real text. If none does, full opacity is the last
    // resort, whatever its contrast.
    for (int percent = 50; percent < 100; percent += 5) {
        const QColor candidate = withOpacity(text, percent / 100.0);
        if (contrastRatio(candidate, base) >= 4.5)
            return candidate;
    }
    return withOpacity(text, 1.0);
}

namespace {

class PlaceholderKeeper : public QObject {
public:
    explicit PlaceholderKeeper(QObject *parent) : QObject(parent) {}
    void apply() {
        QPalette palette = QApplication::palette();
        const QColor readable = readablePlaceholder(palette);
        // Setting the palette below raises another palette change, which leads back here through
        // the filter. The second pass finds its own colour already in place and stops; without
        // this test the two would call each other endlessly.
        if (readable == palette.color(QPalette::Active, QPalette::PlaceholderText))
            return;
        // The disabled group keeps its own placeholder colour.
        for (auto group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, QPalette::PlaceholderText, readable);
        QApplication::setPalette(palette);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            apply();
        // The event is only observed: the application still has to handle it.
        return false;
    }
};

} // namespace

namespace {

class FocusRingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override {
        // Everything but the focus rectangle goes to the wrapped style.
        if (element != PE_FrameFocusRect) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        QColor ring = focusRingColor(option->palette);
        // On a selected row the accent is the fill itself: the ring takes the colour
        // that stands out most from what it is drawn on.
        const auto *frame = qstyleoption_cast<const QStyleOptionFocusRect *>(option);
        if (frame && frame->backgroundColor.isValid() &&
            contrastRatio(ring, frame->backgroundColor) < 3.0) {
            // Each candidate is measured against the best ring so far, so the loop ends with the
            // highest contrast of the four, the first ring included. On a tie the earlier one
            // stays.
            for (auto role : {QPalette::HighlightedText, QPalette::Text, QPalette::Base}) {
                const QColor candidate = option->palette.color(QPalette::Active, role);
                if (contrastRatio(candidate, frame->backgroundColor) >
                    contrastRatio(ring, frame->backgroundColor))
                    ring = candidate;
            }
        }
        drawRing(painter, option->rect, ring);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        // The wrapped style paints first, so that the ring lies on top of the button's label.
        QProxyStyle::drawControl(element, option, painter, widget);
        // A flat button has no frame for the style to mark its focus on.
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (element == CE_PushButton && button && (button->features & QStyleOptionButton::Flat) &&
            (button->state & State_HasFocus))
            drawRing(painter, option->rect, focusRingColor(option->palette));
    }

private:
    static void drawRing(QPainter *painter, const QRect &rect, const QColor &color) {
        // Inset by 1 for the 2 wide pen: in a rectangle from 0 to 20 the outline runs from 1 to 19
        // and the stroke fills 0 to 2 and 18 to 20.
        drawFocusRing(*painter, QRectF(rect).adjusted(1, 1, -1, -1), 3, color);
    }
};

} // namespace

void installFocusRings() {
    // A repeated call finds the style in place and does nothing, so proxies don't pile up. The
    // application takes ownership of the new style.
    if (!dynamic_cast<FocusRingStyle *>(QApplication::style()))
        QApplication::setStyle(new FocusRingStyle);
}

void keepPlaceholdersReadable() {
    // The keeper is made and installed on the first call only and belongs to the application
    // object; later calls just apply the check again.
    static PlaceholderKeeper *keeper = [] {
        auto *k = new PlaceholderKeeper(qApp);
        qApp->installEventFilter(k);
        return k;
    }();
    keeper->apply();
}

// Finds the widget that would really take the focus: the end of the proxy chain if it accepts
// focus, else its first descendant in the focus chain that does. With none, the widget itself
// comes back, so the result is never null; `widget` must not be null either.
QWidget *focusTarget(QWidget *widget) {
    while (widget->focusProxy())
        widget = widget->focusProxy();
    if (widget->focusPolicy() != Qt::NoFocus)
        return widget;
    // The walk ends at the first widget outside this one, as the focus chain is a ring that goes
    // on through the rest of the window.
    for (QWidget *w = widget->nextInFocusChain(); w && w != widget && widget->isAncestorOf(w);
         w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus)
            return w->focusProxy() ? focusTarget(w) : w;
    return widget;
}

QLabel *plainLabel(const char *objectName, QWidget *parent) {
    auto *label = new QLabel(parent);
    if (objectName)
        label->setObjectName(QString::fromLatin1(objectName));
    // Qt would otherwise guess the format and could render text that looks like markup; here it is
    // shown as written.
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
    // An unchanged text is not set again, which spares a needless layout and repaint when callers
    // refresh often.
    if (label->text() != text)
        label->setText(text);
}

void setButtonText(QAbstractButton *button, const QString &text, const QKeySequence &key) {
    QString label = text;
    // A single & would mark a mnemonic and vanish from view: "Save & Quit" is stored as "Save &&
    // Quit". The comparison below therefore uses the escaped form, as the button holds it.
    label.replace(u'&', QStringLiteral("&&"));
    if (label == button->text() && button->shortcut() == key)
        return;
    button->setText(label);
    // Has to follow setText(), which resets the shortcut to the text's mnemonic, or to none.
    button->setShortcut(key);
}

void placeAfterInFocusChain(QWidget *widget, QWidget *container) {
    // Ends as the last focusable widget inside the container. If there is none, or `widget` takes
    // no focus itself, the tab order stays as it was.
    QWidget *last = nullptr;
    for (QWidget *w = container->nextInFocusChain();
         w && w != container && container->isAncestorOf(w); w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus)
            last = w;
    if (last && widget->focusPolicy() != Qt::NoFocus)
        QWidget::setTabOrder(last, widget);
}

namespace {

bool isLight(const QColor &color) {
    // Around 0.18 black and white contrast about equally with a colour: 0.23 / 0.05 = 4.6 against
    // 1.05 / 0.23 = 4.57.
    return luminance(color) > 0.18;
}

// A step of the fill away from `from`'s lightness.
QColor stepAway(const QColor &fill, const QColor &from) {
    // A fill at least as light as `from` goes towards white, a darker one towards black, a tenth
    // of the remaining way per step. A grey of 100 moves to about 115 or to 90.
    const QColor end = luminance(fill) >= luminance(from) ? QColor(Qt::white) : QColor(Qt::black);
    return composited(withOpacity(end, 0.1), fill);
}

const char *const kFilledTint = "filledTint";

// Paints what it watches as a filled control while it is enabled (filled buttons)
// or checked (chosen segments); otherwise the style paints it.
class FilledPainter : public QObject {
public:
    explicit FilledPainter(QObject *parent) : QObject(parent) {}
    // One filter serves every button, as it holds no state of its own. Installing it again on the
    // same button does not make it paint twice, because Qt keeps one entry per filter object.
    static FilledPainter *shared() {
        static auto *painter = new FilledPainter(qApp);
        return painter;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->isEnabled())
            return false;
        const bool segment = button->property("segmentFill").toBool();
        if (segment && !button->isChecked())
            return false;
        paint(button);
        // Stops the button's own paint handler, which would draw the style's look over this one.
        return true;
    }

private:
    static void paint(QAbstractButton *button) {
        QPainter painter(button);
        painter.setRenderHint(QPainter::Antialiasing);
        const FilledColors colors = filledButtonColors(button);
        // The fill starts 2 inside the button, just where the focus ring's stroke ends (outline at
        // 1, reaching from 0 to 2), so the ring surrounds the fill without covering it.
        const QRectF frame = QRectF(button->rect()).adjusted(2, 2, -2, -2);
        QColor fill = colors.fill;
        // A pressed button shifts slightly towards the middle: light fills darken, dark ones
        // lighten. The text colour is not chosen anew for this shade.
        if (button->isDown())
            fill = isLight(fill) ? fill.darker(106) : fill.lighter(106);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, 5, 5);
        if (button->hasFocus())
            drawFocusRing(painter, QRectF(button->rect()).adjusted(1, 1, -1, -1), 6,
                          focusRingColor(button->palette()));

        // The icon, then the text, centred together.
        const QIcon icon = button->icon();
        const QSize iconSize = icon.isNull() ? QSize() : button->iconSize();
        const QFontMetrics metrics(button->font());
        QString text = button->text();
        const int gap = !icon.isNull() && !text.isEmpty() ? 4 : 0;
        // In a button 100 wide with a 16 wide icon, the frame is 96 and 96 - 4 - 16 - 4 leaves 72
        // for text. Text of 60 gives a total of 80, so the icon starts at 50 - 40 = 10 and the
        // text at 30; text of 90 is cut to 72 and elided.
        const int room = std::max(0, int(frame.width()) - 4 - iconSize.width() - gap);
        // An escaped && is drawn as one &, so it is measured as one; otherwise the content would
        // sit off centre.
        const int textWidth = std::min(room, metrics.horizontalAdvance(QString(text).replace(
                                                 QStringLiteral("&&"), QStringLiteral("&"))));
        const int total = iconSize.width() + gap + textWidth;
        int x = button->width() / 2 - total / 2;
        if (!icon.isNull()) {
            // A symbol takes the text's colour, whichever was chosen.
            QPixmap symbol = icon.pixmap(iconSize, button->devicePixelRatioF());
            QPainter tint(&symbol);
            // SourceIn keeps the symbol's alpha and replaces its colour, so its shape and soft
            // edges survive.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(symbol.rect(), colors.text);
            // The pixmap must have no painter at work on it when it is drawn below.
            tint.end();
            painter.drawPixmap(QRect(x, (button->height() - iconSize.height()) / 2,
                                     iconSize.width(), iconSize.height()),
                               symbol);
            x += iconSize.width() + gap;
        }
        painter.setPen(colors.text);
        painter.setFont(button->font());
        painter.drawText(
            QRect(x, 0, textWidth + 1, button->height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine,
            metrics.elidedText(text, Qt::ElideRight, textWidth + 1, Qt::TextShowMnemonic));
    }
};

} // namespace

// Returns an opaque fill and a text colour for it, aiming at 3.0 between the fill and each colour
// in `against`, and 4.5 between text and fill. An empty `against` is allowed: every fill then
// counts as apart, and first() is never reached.
FilledColors filledColors(const QColor &tint, const QColor &text, const QList<QColor> &against) {
    auto apart = [&](const QColor &fill) {
        for (const QColor &other : against)
            if (contrastRatio(fill, other) < 3.0)
                return false;
        return true;
    };
    // Away from the plain colours; which way is decided by the closest one.
    QColor fill = tint.toRgb();
    fill.setAlpha(255);
    // For a fill of luminance 0.2 beside a plain 0.3 the ratio is 0.35 / 0.25 = 1.4, so it darkens
    // until it is below about 0.067. Forty steps leave under 2% of the way to black or white; the
    // cap also ends a search that no step satisfies, and the last fill is then used.
    for (int i = 0; i < 40 && !apart(fill); ++i) {
        QColor nearest = against.first();
        for (const QColor &other : against)
            if (contrastRatio(fill, other) < contrastRatio(fill, nearest))
                nearest = other;
        fill = stepAway(fill, nearest);
    }
    // The text keeps its colour where moving the fill away from it is enough (and
    // keeps the fill apart); else black or white, whichever reads.
    QColor moved = fill;
    // White text needs a fill no lighter than about 0.183 (1.05 / 4.5 - 0.05), so a fill at 0.2 is
    // darkened a little rather than given black text.
    for (int i = 0; i < 40 && contrastRatio(text, moved) < 4.5; ++i)
        moved = stepAway(moved, text);
    // Moving away from the text can bring the fill back towards a plain colour, so both conditions
    // are tested again. If either fails, the move is dropped and `fill` is used.
    if (contrastRatio(text, moved) >= 4.5 && apart(moved))
        return {moved, text};
    // The better of the two reaches at least 4.58 on any opaque fill, so this fallback meets the
    // 4.5 that the text's own colour missed.
    const QColor best = contrastRatio(Qt::black, fill) >= contrastRatio(Qt::white, fill)
                            ? QColor(Qt::black)
                            : QColor(Qt::white);
    return {fill, best};
}

FilledColors filledButtonColors(const QAbstractButton *button) {
    const QPalette &palette = button->palette();
    const QVariant tint = button->property(kFilledTint);
    // A property that was never set, or holds an invalid colour, reads as invalid here and selects
    // the palette's highlight. The active group is used throughout, so the colours stay the same
    // when the window loses focus.
    const QColor fill = tint.value<QColor>().isValid()
                            ? tint.value<QColor>()
                            : palette.color(QPalette::Active, QPalette::Highlight);
    // A colour of its own (a destructive red) carries white text, as its symbol is.
    const QColor text = tint.value<QColor>().isValid()
                            ? QColor(Qt::white)
                            : palette.color(QPalette::Active, QPalette::HighlightedText);
    // The fill stands apart from a plain button (a segment from the others, a
    // filled button from a disabled one).
    // The style shades a plain button's face a little either way.
    const QColor plain = palette.color(QPalette::Active, QPalette::Button);
    return filledColors(fill, text, {plain, plain.lighter(125), plain.darker(112)});
}

// May be called again to change the tint: the property is replaced and the button repainted.
void makeFilled(QPushButton *button, const QColor &tint) {
    button->setProperty(kFilledTint, tint);
    button->installEventFilter(FilledPainter::shared());
    // Keeps a dialog from making this the button that Enter presses; both flags are cleared, as
    // either could do so.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->update();
}

void makeProminent(QPushButton *button) {
    makeFilled(button);
}

void drawSpinnerRing(QPainter &painter, const QRectF &ring, int step, const QColor &color) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree, counted anticlockwise from three o'clock, so the minus
    // turns the ring clockwise. Each step is 30 degrees, twelve to a turn; step 3 starts at six
    // o'clock. The arc covers 270 degrees and leaves a quarter open.
    painter.drawArc(ring, -step * 30 * 16, 270 * 16);
}

QIcon spinnerIcon(int step, int size, const QColor &color, qreal ratio) {
    // The pixmap is sized in device pixels but drawn in logical ones: size 16 at ratio 2 gives 32
    // by 32 pixels, with the ring still laid out from 2 to 14.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawSpinnerRing(painter, QRectF(2, 2, size - 4, size - 4), step, color);
    painter.end();
    return QIcon(pixmap);
}

SegmentGroup::SegmentGroup(QWidget *row) : QObject(row), m_row(row) {}

void SegmentGroup::addSegment(QAbstractButton *button) {
    button->setCheckable(true);
    // Auto-exclusive buttons would uncheck each other and refuse to leave none checked; here the
    // group alone decides, and an index of -1 means no choice.
    button->setAutoExclusive(false);
    // The chosen one is filled, so it stands apart on any palette.
    button->setProperty("segmentFill", true);
    button->installEventFilter(FilledPainter::shared());
    // The first segment follows the row in the tab order, later ones the segment before. The
    // pointer is null if that segment has been deleted, and the order is then left alone.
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
    // Brings the new button into line with the current index, even if it arrived checked.
    syncButtons();
}

void SegmentGroup::clear() {
    // The list is emptied before the buttons go, so anything that calls back during deletion finds
    // no half-deleted entries. The current index is kept: segments added afterwards are matched
    // against it.
    const auto buttons = std::exchange(m_buttons, {});
    for (const QPointer<QAbstractButton> &button : buttons)
        delete button.data();
}

QAbstractButton *SegmentGroup::segment(int index) const {
    return index >= 0 && index < m_buttons.size() ? m_buttons[index].data() : nullptr;
}

void SegmentGroup::setCurrentIndex(int index) {
    // A choice made by code, so activated() is not emitted. The segments must be added first: an
    // index beyond those present selects none.
    choose(index, false);
}

void SegmentGroup::toggled(QAbstractButton *button, bool checked) {
    // syncButtons() is setting the buttons itself, and its own changes must not count as clicks.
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
    // Emitted last, when index and buttons already agree, so a receiver sees the finished state.
    // Choosing the same index again stays silent.
    if (byUser && changed)
        emit activated(index);
}

void SegmentGroup::syncButtons() {
    m_syncing = true;
    // The whole row is one Tab stop: the chosen segment, or the first when none is chosen. With
    // index 1 of three, Tab reaches segment 1, while 0 and 2 take focus by click or through the
    // arrow keys.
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
    // Arrows with Ctrl, Shift or the like are left to others; the keypad flag is ignored, as it
    // only tells where the key sits.
    if (from < 0 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const bool rightToLeft = m_row->layoutDirection() == Qt::RightToLeft;
    int to = -1;
    // Which way a disabled segment is stepped over: onwards for an arrow, inwards from
    // its end for Home and End.
    int step = 0;
    switch (key->key()) {
    case Qt::Key_Left:
        // Left and Right follow what is seen, so they swap in a right-to-left row; Up and Down
        // follow the index either way.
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
        step = 1;
        break;
    case Qt::Key_End:
        to = int(m_buttons.size()) - 1;
        step = -1;
        break;
    default:
        return false;
    }
    // Past either end the key does nothing, and goes no further.
    to = std::clamp(to, 0, int(m_buttons.size()) - 1);
    if (step == 0)
        step = to < from ? -1 : 1;
    // With segment 1 disabled, Right from 0 goes on to 2. With the last of four disabled, End
    // settles on 2. If only disabled ones lie ahead, `to` runs out of range and the key is
    // swallowed below.
    while (to >= 0 && to < m_buttons.size() && m_buttons[to] && !m_buttons[to]->isEnabled())
        to += step;
    if (to < 0 || to >= m_buttons.size() || to == from || !m_buttons[to])
        return true;
    // Receivers of activated() may delete the segments, for instance through clear(), so the focus
    // moves only if the button outlived the call.
    QPointer<QAbstractButton> target = m_buttons[to];
    choose(to, true);
    if (target)
        target->setFocus(to < from ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

} // namespace WidgetKit
