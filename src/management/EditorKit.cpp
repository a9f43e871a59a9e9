/*
 * Supplies the parts that editors and sheets are assembled from: fonts and colours derived from a
 * given widget, small custom widgets, and functions that lay out headers, labelled sections and
 * button rows. An editor starts with makeEditorFrame(), puts its sections into the returned column
 * and ends with addEditorFooter(), which closes the column with a stretch. A sheet places its
 * content between addSheetHeader() and addSheetButtons() in the same way. The returned structs
 * carry pointers for the caller to fill with texts and connect; the Qt parents own the widgets.
 */
#include "management/EditorKit.h"

#include "controls/CommandTextEditor.h"
#include "controls/IconPickerButton.h"
#include "controls/IconPickerPopup.h" // IconPickerButton.h needs the popup type complete
#include "platform/SymbolIcons.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace EditorKit {

// The style picks a size relative to 13, so title2 asks for 17/13, about 1.3 times the base, and
// caption for 10/13, about 0.77 times. `bold` counts for every style but headline, which is bold
// regardless.
QFont font(const QFont &base, TextStyle style, bool bold) {
    // Sizes in proportion to the body font, which stands for 13 points.
    double points = 13;
    bool weight = bold;
    switch (style) {
    case TextStyle::title2:
        points = 17;
        break;
    case TextStyle::headline:
        points = 13;
        weight = true;
        break;
    case TextStyle::body:
        break;
    case TextStyle::caption:
        points = 10;
        break;
    }
    return WidgetKit::scaledFont(base, points, weight ? QFont::Bold : QFont::Normal);
}

QColor accent(const QWidget *widget) {
    // The Active group is named explicitly, so the colour is the same whether or not the window is
    // active when this runs.
    return widget->palette().color(QPalette::Active, QPalette::Highlight);
}

QColor secondary(const QWidget *widget, double alpha) {
    return WidgetKit::withOpacity(widget->palette().color(QPalette::Active, QPalette::WindowText),
                                  alpha);
}

// Sets two roles because labels draw with WindowText while text fields draw with Text. Starting
// from the widget's own palette keeps its other colours.
void setTextColor(QWidget *widget, const QColor &color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Chooses the wrap mode from the longest line: one line over 4000 characters switches the whole
// view to breaking anywhere, which needs no search for word boundaries. A line of exactly 4000
// still wraps at words.
void fitWrapToLongLines(QPlainTextEdit *view, const QString &text) {
    constexpr qsizetype kLongLine = 4000;
    bool hasLongLine = false;
    // Walks line by line and stops at the first long one. For "ab\ncd" the lines run from 0 to 2
    // and from 3 to 5; the next start is 6, past the size of 5, which ends the loop. Empty text
    // never enters it.
    for (qsizetype start = 0; start < text.size() && !hasLongLine;) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        hasLongLine = end - start > kLongLine;
        start = end + 1;
    }
    const QTextOption::WrapMode mode =
        hasLongLine ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    // A new mode means laying out the text again, so it is set only when it differs.
    if (view->wordWrapMode() != mode)
        view->setWordWrapMode(mode);
}

QPushButton *plainButton(const char *objectName, QWidget *parent) {
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // Only their Command keys press buttons here, never a plain Return.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

ElidedLabel::ElidedLabel(const char *objectName, QWidget *parent) : QWidget(parent) {
    setObjectName(QString::fromLatin1(objectName));
    // Ignored lets the layout give any width whatever the text length, so a long name cannot widen
    // the editor; the height stays at one line.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    // The size hint depends on the text, so the layout has to ask again, besides the repaint.
    updateGeometry();
    update();
}

// Measures at most 200 characters and caps the width at 400 pixels, so a text of 10,000 characters
// costs no more than one of 200.
QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // The width of a long text is never measured whole.
    return {qMin(metrics.horizontalAdvance(m_text.left(200)), 400), metrics.height()};
}

// A minimum width of 0 lets the label shrink freely; paintEvent() elides what does not fit.
QSize ElidedLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

// Elides on each paint for the current width, so resizing needs no stored short text. The
// single-line flag turns line breaks in the text into spaces.
void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    // Only the start of a very long text can show; eliding it all would be slow.
    const QString shown =
        metrics.elidedText(m_text.left(2000), Qt::ElideRight, width(), Qt::TextSingleLine);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

SectionLabel::SectionLabel(const QString &symbol, const char *objectName, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QString::fromLatin1(objectName));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Font and scale come from the parent, with the default font and a scale of 1 when there is
    // none.
    const QFont headline = EditorKit::font(parent ? parent->font() : QFont(), TextStyle::headline);
    // The symbol is a square as high as a headline text line, so it lines up with the words beside
    // it.
    const int size = QFontMetrics(headline).height();
    m_symbol = new QLabel(this);
    m_symbol->setPixmap(SymbolIcons::pixmap(symbol, size, secondary(this),
                                            parent ? parent->devicePixelRatioF() : 1));
    m_symbol->setFixedSize(size, size);
    m_text = plainLabel("text", this);
    m_text->setFont(headline);
    setTextColor(m_text, secondary(this));
    row->addWidget(m_symbol);
    row->addWidget(m_text);
    row->addStretch(1);
}

// Keeps the buddy's accessible name equal to the visible text, so a screen reader announces the
// field by its label even after a language change.
void SectionLabel::setText(const QString &text) {
    EditorKit::setText(m_text, text);
    if (m_buddy && m_buddy->accessibleName() != text)
        m_buddy->setAccessibleName(text);
}

void SectionLabel::setBuddy(QWidget *control) {
    m_buddy = control;
    // Applies the present text to the new buddy, so setBuddy() and setText() may be called in
    // either order.
    setText(text());
}

QString SectionLabel::text() const {
    return m_text->text();
}

SymbolTile::SymbolTile(QWidget *parent) : QWidget(parent) {
    setFixedSize(52, 52);
}

void SymbolTile::setSymbol(const QString &name) {
    if (name == m_symbol)
        return;
    m_symbol = name;
    update();
}

// Paints a rounded square in a 12 percent tint of the accent colour with the symbol in full accent
// on top. The colours are read at paint time and so follow the palette.
void SymbolTile::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = accent(this);
    fill.setAlphaF(0.12f);
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(square, fill);
    // 36 points of type, drawn in pixels of the same height.
    const int size = 36;
    // Rendered for the screen's pixel ratio but drawn 36 units wide: in the 52-unit tile it starts
    // at (52 - 36) / 2 = 8 from the left and top. A null pixmap leaves just the tinted square.
    const QPixmap symbol = SymbolIcons::pixmap(m_symbol, size, accent(this), devicePixelRatioF());
    if (!symbol.isNull())
        painter.drawPixmap(QRect((width() - size) / 2, (height() - size) / 2, size, size), symbol);
}

SegmentedPicker::SegmentedPicker(const char *objectName, QWidget *parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_group(new WidgetKit::SegmentGroup(this)) {
    setObjectName(QString::fromLatin1(objectName));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(m_group, &WidgetKit::SegmentGroup::activated, this, &SegmentedPicker::activated);
}

// Rebuilds the buttons only when the number of titles changes. With the same number, as after a
// language change, the buttons stay and only their texts are replaced, so focus and selection are
// kept.
void SegmentedPicker::setTitles(const QStringList &titles) {
    if (m_group->count() != titles.size()) {
        // Read before the group is cleared and put back once the new buttons exist.
        const int current = m_group->currentIndex();
        m_group->clear();
        // Empties the row, including the trailing stretch, so the new buttons start from the left.
        // Deleting a layout item does not delete the widget it held.
        while (QLayoutItem *item = m_layout->takeAt(0))
            delete item;
        for (int i = 0; i < titles.size(); ++i) {
            auto *button = plainButton("", this);
            // Numbered from 0, so the first button is found as "segment0".
            button->setObjectName(QStringLiteral("segment%1").arg(i));
            m_group->addSegment(button);
            m_layout->addWidget(button);
        }
        // Takes up the spare width, which keeps the segments packed together at the left.
        m_layout->addStretch(1);
        m_group->setCurrentIndex(current);
    }
    for (int i = 0; i < titles.size(); ++i)
        setButtonText(segment(i), titles[i]);
}

void SegmentedPicker::setCurrentIndex(int index) {
    m_group->setCurrentIndex(index);
}

int SegmentedPicker::currentIndex() const {
    return m_group->currentIndex();
}

// Gives null when the group's entry is not a push button; setTitles() adds only push buttons.
QPushButton *SegmentedPicker::segment(int index) const {
    return qobject_cast<QPushButton *>(m_group->segment(index));
}

Spinner::Spinner(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(14, 14);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make one turn in 960 ms, after which the step wraps from 11 to 0.
        m_step = (m_step + 1) % 12;
        update();
    });
    // An explicit hide keeps the spinner hidden when its parent is shown, until setRunning(true)
    // shows it.
    hide();
}

// The timer is the only record of whether the spinner runs. Asking for the state it already has
// returns early, so a repeated start does not jump back to step 0.
void Spinner::setRunning(bool running) {
    if (running == m_timer->isActive())
        return;
    if (running) {
        m_step = 0;
        m_timer->start();
    } else {
        m_timer->stop();
    }
    setVisible(running);
}

bool Spinner::isRunning() const {
    return m_timer->isActive();
}

void Spinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // An inset of 2 on each side leaves a ring of 10 by 10 in the 14 by 14 widget.
    WidgetKit::drawSpinnerRing(painter, QRectF(2, 2, width() - 4, height() - 4), m_step,
                               palette().color(QPalette::ButtonText));
}

// Font and colour come from `styleSource`, which need not be the parent, so a hint can sit in a
// nested container and still match the editor around it.
QLabel *hintLabel(const char *objectName, QWidget *parent, const QWidget *styleSource) {
    QLabel *hint = plainLabel(objectName, parent);
    hint->setFont(font(styleSource->font(), TextStyle::caption));
    hint->setWordWrap(true);
    setTextColor(hint, secondary(styleSource));
    return hint;
}

// Returns the frame for the caller to lay out and hands back the editor inside it through
// `editor`, which must not be null. Border and padding add up to 2 pixels in both states: 1 + 1
// without focus, 2 + 0 with it.
QFrame *framedCommandEditor(QWidget *parent, const QWidget *styleSource, int radius,
                            CommandTextEditor **editor) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("commandFrame"));
    // The border is the editor's only frame, so it carries the focus ring too; the
    // padding keeps the text in place when the ring widens the border.
    frame->setStyleSheet(
        QStringLiteral("#commandFrame { border: 1px solid %1; border-radius: %2px; padding: 1px; }"
                       "#commandFrame[focusWithin=\"true\"] { border: 2px solid %3; "
                       "padding: 0px; }")
            .arg(rgba(secondary(styleSource, 0.3)))
            .arg(radius)
            .arg(rgba(WidgetKit::focusRingColor(styleSource->palette()))));
    auto *frameBox = new QVBoxLayout(frame);
    frameBox->setContentsMargins(0, 0, 0, 0);
    *editor = new CommandTextEditor(frame);
    (*editor)->setObjectName(QStringLiteral("commandEditor"));
    frameBox->addWidget(*editor);
    QWidget *text = (*editor)->textView();
    // The signal reports focus moves across the whole application. With the frame as context the
    // connection ends when the frame is destroyed, and `text` is only compared, not used.
    QObject::connect(qApp, &QApplication::focusChanged, frame, [frame, text](QWidget *, QWidget *now) {
        const bool focused = now == text;
        // Most focus moves do not concern this editor and stop here. A property not yet set reads
        // as false, so the unfocused start needs no setup.
        if (frame->property("focusWithin").toBool() == focused)
            return;
        frame->setProperty("focusWithin", focused);
        // A style sheet rule that tests a property is not evaluated again when the property
        // changes; unpolishing and polishing makes the new border apply.
        frame->style()->unpolish(frame);
        frame->style()->polish(frame);
        frame->update();
    });
    return frame;
}

// Writes a colour for a style sheet, with alpha from 0 to 255 as Qt reads it, not 0 to 1 as on the
// web. An opaque QColor(255, 59, 48) becomes "rgba(255, 59, 48, 255)".
QString rgba(const QColor &color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// The returned box has no parent, so the caller must add it to a layout, which then takes
// ownership of it.
QVBoxLayout *labelledSection(SectionLabel *label, QWidget *field, Qt::Alignment fieldAlignment) {
    auto *box = new QVBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    box->addWidget(label);
    // An empty alignment lets the field fill the width; a value such as Qt::AlignLeft keeps it at
    // its preferred size.
    box->addWidget(field, 0, fieldAlignment);
    // The label names the control that takes the focus: a text field, the text of a
    // framed editor, a row of segments as a whole. The icon field keeps its own name,
    // the icon it shows.
    if (!qobject_cast<IconPickerButton *>(field))
        label->setBuddy(qobject_cast<SegmentedPicker *>(field) ? field
                                                               : WidgetKit::focusTarget(field));
    return box;
}

NameAndIcon makeNameAndIcon(QWidget *parent) {
    NameAndIcon fields{.name = new QLineEdit(parent), .icon = new IconPickerButton(parent)};
    fields.name->setObjectName(QStringLiteral("name"));
    fields.icon->setObjectName(QStringLiteral("iconPicker"));
    return fields;
}

// Copies user edits into `name` and `icon`, then calls `edited`, which therefore sees the new
// value. Both strings are captured by reference and must live as long as the connections, which
// end with `owner` or the sending control.
void followNameAndIcon(QLineEdit *nameField, IconPickerButton *iconPicker, QWidget *owner,
                       QString &name, QString &icon, const std::function<void()> &edited) {
    // textEdited reports typing but not setText(), so filling the field through showNameAndIcon()
    // does not count as an edit.
    QObject::connect(nameField, &QLineEdit::textEdited, owner,
                     [&name, edited](const QString &text) {
                         name = text;
                         edited();
                     });
    QObject::connect(iconPicker, &IconPickerButton::selectionEdited, owner,
                     [&icon, edited](const QString &picked) {
                         icon = picked;
                         edited();
                     });
}

// Writes only values that differ: setting a line edit's text moves the cursor to the end and drops
// its undo history, which would disturb someone typing when the same name comes back.
void showNameAndIcon(QLineEdit *nameField, IconPickerButton *iconPicker, const QString &name,
                     const QString &icon) {
    if (nameField->text() != name)
        nameField->setText(name);
    if (iconPicker->selection() != icon)
        iconPicker->setSelection(icon);
}

namespace {

// Asks for the full height of its content, so a window can grow with it and scrolling starts only
// when less room is given. The base class would cap its hint at a size based on the font.
class FittingScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override {
        QWidget *content = widget();
        if (!content)
            return QScrollArea::sizeHint();
        QSize hint = content->sizeHint();
        // Wrapped text gets taller as it gets narrower, so the height is computed for a width.
        // Before the area is visible its viewport has no settled width, and the content's
        // preferred width stands in.
        if (content->hasHeightForWidth()) {
            const int width =
                viewport()->width() > 0 && isVisible() ? viewport()->width() : hint.width();
            hint.setHeight(content->heightForWidth(width));
        }
        const int frame = 2 * frameWidth();
        // The content's size leaves out the area's own border, which is added on both sides.
        return hint + QSize(frame, frame);
    }

protected:
    // QScrollArea already installs itself as event filter on its content widget, so no extra
    // installation is needed. When the content's layout changes, this makes the surrounding layout
    // ask for sizeHint() again.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        // The base class must see the event too, since it resizes the content in response.
        return QScrollArea::eventFilter(watched, event);
    }
};

// The content follows the viewport's width and there is no horizontal bar, so content has to wrap
// or elide; anything with a wider minimum is cut off. Without a focus policy, Tab goes straight to
// the fields inside.
void setUpScrolling(QScrollArea *scroll) {
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

} // namespace

// For content that should set the height of its window; scrollingArea() keeps the standard hint
// and suits a pane whose size is given from outside.
QScrollArea *fittingScrollArea(QWidget *parent) {
    auto *scroll = new FittingScrollArea(parent);
    setUpScrolling(scroll);
    return scroll;
}

QScrollArea *scrollingArea(QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    setUpScrolling(scroll);
    return scroll;
}

// `editor` must not have a layout yet, as this installs one. Sections belong in `column`, with
// `content` as the parent of their widgets, so that they scroll together with the header.
EditorFrame makeEditorFrame(QWidget *editor) {
    EditorFrame frame{};
    auto *outer = new QVBoxLayout(editor);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = scrollingArea(editor);
    outer->addWidget(scroll);
    frame.content = new QWidget(scroll);
    scroll->setWidget(frame.content);
    frame.column = new QVBoxLayout(frame.content);
    frame.column->setContentsMargins(24, 24, 24, 24);
    frame.column->setSpacing(20);

    frame.header = new QHBoxLayout;
    frame.header->setSpacing(14);
    frame.tile = new SymbolTile(frame.content);
    frame.tile->setObjectName(QStringLiteral("iconTile"));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    frame.title = new ElidedLabel("title", frame.content);
    frame.title->setFont(font(editor->font(), TextStyle::title2, true));
    frame.subtitle = new ElidedLabel("subtitle", frame.content);
    frame.subtitle->setFont(font(editor->font(), TextStyle::caption));
    setTextColor(frame.subtitle, secondary(editor));
    titles->addWidget(frame.title);
    titles->addWidget(frame.subtitle);
    frame.header->addWidget(frame.tile);
    // The titles take all the width the tile leaves, so anything the caller adds to `header` later
    // ends up at the right edge.
    frame.header->addLayout(titles, 1);
    frame.column->addLayout(frame.header);
    return frame;
}

// `editor` only lends its font; the widgets become children of `content`. Button texts, enabled
// states and the visibility of the unsaved note are left to the caller.
EditorFooter addEditorFooter(QWidget *editor, QWidget *content, QVBoxLayout *column) {
    EditorFooter footer{};
    auto *row = new QHBoxLayout;
    footer.unsaved = plainLabel("unsaved", content);
    footer.unsaved->setFont(font(editor->font(), TextStyle::caption));
    setTextColor(footer.unsaved, kWarningColor);
    footer.reset = plainButton("reset", content);
    footer.save = plainButton("save", content);
    makeProminent(footer.save);
    row->addWidget(footer.unsaved);
    row->addStretch(1);
    row->addWidget(footer.reset);
    row->addWidget(footer.save);
    column->addLayout(row);
    // Collects spare height below the footer, so in a tall pane the sections stay together at the
    // top. Sections added after this would land below the gap.
    column->addStretch(1);
    return footer;
}

void setFooterButtonEnabled(QPushButton *button, bool enabled, QWidget *fallback) {
    // Disabling a focused button makes Qt move the focus to some other widget. Moving it first
    // sends it to the chosen one, for instance when Save is pressed and then has nothing left to
    // save. This has to come before setEnabled(), after which hasFocus() no longer tells.
    if (!enabled && button->hasFocus() && fallback)
        fallback->setFocus(Qt::OtherFocusReason);
    button->setEnabled(enabled);
}

// Returns the title label without a text, for the caller to fill now and after a language change.
QLabel *addSheetHeader(QWidget *sheet, QVBoxLayout *root, const QString &symbol) {
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(8);
    const int symbolSize = QFontMetrics(sheet->font()).height();
    auto *image = new QLabel(sheet);
    image->setFixedSize(symbolSize, symbolSize);
    image->setPixmap(
        SymbolIcons::pixmap(symbol, symbolSize, accent(sheet), sheet->devicePixelRatioF()));
    QLabel *title = plainLabel("title", sheet);
    title->setFont(font(sheet->font(), TextStyle::title2, true));
    header->addWidget(image);
    header->addWidget(title);
    header->addStretch(1);
    root->addLayout(header);
    // Added to `root` and not to the padded row, so the line is not held back by the 20-pixel
    // margins.
    root->addWidget(divider(sheet));
    return title;
}

// Connects only the cancel button; what confirming does is up to the caller, who also picks that
// button's object name.
SheetButtons addSheetButtons(QWidget *sheet, QVBoxLayout *root, const char *confirmName) {
    root->addWidget(divider(sheet));
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    const SheetButtons buttons{plainButton("cancel", sheet), plainButton(confirmName, sheet)};
    makeProminent(buttons.confirm);
    // Closes the window that contains the sheet, which is the sheet itself when it is top-level.
    QObject::connect(buttons.cancel, &QPushButton::clicked, sheet,
                     [sheet] { sheet->window()->close(); });
    footer->addWidget(buttons.cancel);
    footer->addStretch(1);
    footer->addWidget(buttons.confirm);
    root->addLayout(footer);
    return buttons;
}

} // namespace EditorKit
