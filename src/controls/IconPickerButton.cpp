/*
 * Draws a clickable field with a symbol tile, the symbol's name and a hint, and opens a popup grid
 * from which another symbol is chosen. Mouse, keyboard and assistive technology all end in
 * togglePicker(), which closes a visible popup or has openPicker() build a new one from the
 * current selection. The popup's choice comes back through choose(), which stores the name, emits
 * selectionEdited() and then closes the popup. setSelection() is the owner's way in and emits
 * nothing. Painting, tooltip and accessible name take the shown name from displayIcon(), which
 * stands in a default for an empty selection.
 */
#include "controls/IconPickerButton.h"

#include "controls/IconPickerPopup.h"
#include "controls/PlainToolTip.h"
#include "core/Localization.h"
#include "platform/SymbolIcons.h"
#include "platform/WidgetKit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using WidgetKit::withOpacity;

namespace {

// Logical pixels, shared by the size hints and paintEvent(), which must agree on them. Across the
// field they run padding, tile, spacing, text, spacing, chevron, padding.
constexpr int kPadH = 10;
constexpr int kPadV = 6;
constexpr int kTile = 32;
constexpr int kSpacing = 8;
constexpr int kChevron = 10;

QFont nameFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    return font;
}

// Starts from the application font, not the widget's own, and fixes the pixel size, so sizeHint()
// measures the same font that paintEvent() draws with.
QFont hintFont() {
    QFont font = QApplication::font();
    font.setPixelSize(10);
    return font;
}

// The field is a button to assistive technology: named by the symbol it shows, and
// a press opens or closes the grid as a click does.
class IconPickerAccessible : public QAccessibleWidget {
public:
    explicit IconPickerAccessible(IconPickerButton *field)
        : QAccessibleWidget(field, QAccessible::Button) {
        addControllingSignal(QStringLiteral("selectionEdited(QString)"));
    }
    IconPickerButton *field() const { return static_cast<IconPickerButton *>(widget()); }
    QString text(QAccessible::Text t) const override {
        // A name set on the widget wins; the symbol's name is only the fallback.
        if (t == QAccessible::Name && field()->accessibleName().isEmpty())
            return field()->displayIcon();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expanded = field()->isPickerShown();
        state.collapsed = !field()->isPickerShown();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override {
        if (action == pressAction()) {
            // An action arrives without passing through input events, which Qt withholds from a
            // disabled widget, so the enabled state has to be tested here.
            if (field()->isEnabled())
                field()->togglePicker();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// Qt offers each class name in the object's hierarchy in turn, so subclasses of the button are
// matched as well. Returning null leaves the object to other factories.
QAccessibleInterface *pickerAccessibleFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("IconPickerButton") && object && object->isWidgetType())
        return new IconPickerAccessible(static_cast<IconPickerButton *>(object));
    return nullptr;
}

void announceName(QWidget *field) {
    if (QAccessible::isActive()) {
        QAccessibleEvent event(field, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace

IconPickerButton::IconPickerButton(QWidget *parent) : QWidget(parent) {
    // The static initializer runs once, with the first button constructed, however many follow.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(pickerAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setToolTip(plainToolTip(displayIcon()));
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &IconPickerButton::retranslate);
    // Fills the hint for the first time; until then sizeHint() would measure an empty text.
    retranslate();
}

// The popup is deleted explicitly while the button is still whole, since its signals are connected
// to this object.
IconPickerButton::~IconPickerButton() {
    if (m_popup)
        delete m_popup.data();
}

// Silent, so an owner can write back the value it just received without starting a loop. The raw
// names are compared: going from empty to "bookmark.fill" counts as a change although the field
// looks the same.
void IconPickerButton::setSelection(const QString &name) {
    if (name == m_selection)
        return;
    m_selection = name;
    setToolTip(plainToolTip(displayIcon()));
    announceName(this);
    update();
}

QString IconPickerButton::displayIcon() const {
    return m_selection.isEmpty() ? QStringLiteral("bookmark.fill") : m_selection;
}

void IconPickerButton::retranslate() {
    m_hint = L("icon.clickToChange");
    setAccessibleDescription(m_hint);
    // The hint's width enters sizeHint(), so a new language can change the width the layout should
    // give.
    updateGeometry();
    update();
}

QSize IconPickerButton::sizeHint() const {
    const QFontMetrics names(nameFont());
    const QFontMetrics hints(hintFont());
    // Measures the default name rather than the selected one, so choosing a longer name never
    // resizes the form; paintEvent() elides what does not fit.
    const int text = std::max(names.horizontalAdvance(QStringLiteral("bookmark.fill")),
                              hints.horizontalAdvance(m_hint));
    return {kPadH + kTile + kSpacing + text + kSpacing + kChevron + kPadH, kTile + 2 * kPadV};
}

QSize IconPickerButton::minimumSizeHint() const {
    // Leaves 40 pixels for text: 10 + 32 + 8 + 40 + 8 + 10 + 10 = 118 wide, and 32 + 2 * 6 = 44
    // high.
    return {kPadH + kTile + kSpacing + 40 + kSpacing + kChevron + kPadH, kTile + 2 * kPadV};
}

void IconPickerButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor accent = pal.color(QPalette::Highlight);
    const QColor text = pal.color(QPalette::Text);
    const QColor secondary = withOpacity(text, 0.5);
    const qreal dpr = devicePixelRatioF();

    // The field: control background, radius 8, the outline telling whether it is open.
    const bool open = isPickerShown();
    const qreal line = open ? 2.0 : 1.0;
    // A pen is centred on its path, so the frame moves in by half the line width; otherwise the
    // outer half of the stroke would be clipped at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath outline;
    outline.addRoundedRect(frame, 8, 8);
    painter.fillPath(outline, pal.color(QPalette::Base));
    painter.setPen(QPen(open ? accent : withOpacity(text, 0.3), line));
    painter.drawPath(outline);
    if (hasFocus() && !open)
        WidgetKit::drawFocusRing(painter, frame.adjusted(0.5, 0.5, -0.5, -0.5), 8,
                                 WidgetKit::focusRingColor(pal));

    const int midY = height() / 2;
    const QRect tile(kPadH, midY - kTile / 2, kTile, kTile);
    QPainterPath tilePath;
    tilePath.addRoundedRect(QRectF(tile), 6, 6);
    painter.fillPath(tilePath, withOpacity(accent, 0.12));
    // A name outside the icon map leaves the tile empty.
    const QPixmap symbol = SymbolIcons::pixmap(displayIcon(), 16, accent, dpr);
    // Centres the 16 pixel symbol: the tile spans x 10 to 41, its integer centre is 25, and 25 - 7
    // = 18 leaves 8 pixels on either side.
    if (!symbol.isNull())
        painter.drawPixmap(tile.center() - QPoint(7, 7), symbol);

    const int chevronX = width() - kPadH - kChevron;
    const QPixmap chevron =
        SymbolIcons::pixmap(QStringLiteral("chevron.down"), kChevron, secondary, dpr);
    if (!chevron.isNull())
        painter.drawPixmap(chevronX, midY - kChevron / 2, chevron);

    // QRect::right() is the last column inside the tile, hence the + 1: 41 + 1 + 8 = 50.
    const int textLeft = tile.right() + 1 + kSpacing;
    // Clamped because a field narrower than its minimum would give a negative width.
    const int textWidth = std::max(0, chevronX - kSpacing - textLeft);
    const QFont names = nameFont();
    const QFont hints = hintFont();
    const QFontMetrics nameMetrics(names);
    const QFontMetrics hintMetrics(hints);
    const int blockHeight = nameMetrics.height() + 1 + hintMetrics.height();
    const int top = midY - blockHeight / 2;
    painter.setFont(names);
    painter.setPen(text);
    painter.drawText(QRect(textLeft, top, textWidth, nameMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     nameMetrics.elidedText(displayIcon(), Qt::ElideMiddle, textWidth));
    painter.setFont(hints);
    painter.setPen(secondary);
    painter.drawText(
        QRect(textLeft, top + nameMetrics.height() + 1, textWidth, hintMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        hintMetrics.elidedText(m_hint, Qt::ElideRight, textWidth));
}

void IconPickerButton::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

// The toggle waits for the release, and only one inside the field counts, so dragging off before
// letting go cancels the click.
void IconPickerButton::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    event->accept();
    if (rect().contains(event->position().toPoint()))
        togglePicker();
}

void IconPickerButton::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the numeric keypad arrives with KeypadModifier, so that one is let through;
        // other combinations go on to the base class.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            togglePicker();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void IconPickerButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

void IconPickerButton::togglePicker() {
    if (isPickerShown())
        m_popup->close();
    else
        openPicker();
}

// A popup that is closed but still exists counts as not shown, so the next toggle opens a new one.
bool IconPickerButton::isPickerShown() const {
    return m_popup && m_popup->isVisible();
}

void IconPickerButton::openPicker() {
    if (m_popup)
        delete m_popup.data(); // closed but not yet deleted: every opening starts fresh
    // The highlighted cell is the raw selection: an empty one highlights nothing.
    auto *popup = new IconPickerPopup(m_selection, this);
    m_popup = popup;
    connect(popup, &IconPickerPopup::chosen, this, &IconPickerButton::choose);
    // Repaints on closing, because the outline and focus ring depend on isPickerShown().
    connect(popup, &IconPickerPopup::closed, this, qOverload<>(&QWidget::update));
    popup->popUp();
    update();
}

// Picking the symbol already selected skips the update but still emits selectionEdited() and
// closes the popup.
void IconPickerButton::choose(const QString &name) {
    // The name is written back first; closing follows.
    if (name != m_selection) {
        m_selection = name;
        setToolTip(plainToolTip(displayIcon()));
        announceName(this);
    }
    // Becomes null if a receiver deletes this button during the emit; no member may be touched
    // before it is tested.
    const QPointer<IconPickerButton> self(this);
    emit selectionEdited(name);
    // A receiver may have rebuilt the form around the field.
    if (!self)
        return;
    // Tested again after the emit, as a receiver may have caused the popup to go away.
    if (m_popup)
        m_popup->close();
    update();
}
