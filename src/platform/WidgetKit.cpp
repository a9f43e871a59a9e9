/*
 * Small stateless helpers for widget code: they derive fonts and colours, set up labels and
 * buttons, and draw one frame of a spinner. The text setters skip unchanged values, so they can be
 * called on every refresh.
 */
#include "platform/WidgetKit.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace WidgetKit {

QFont scaledFont(const QFont &base, double points) {
    QFont font = base;
    const double body = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    // Sizes are relative to a 13-point design: with a 10-point base, 26 gives 20. A font sized in
    // pixels reports -1 points, so 10 is assumed.
    font.setPointSizeF(body * points / 13.0);
    return font;
}

QFont scaledFont(const QFont &base, double points, QFont::Weight weight) {
    QFont font = scaledFont(base, points);
    font.setWeight(weight);
    return font;
}

// Multiplies the existing alpha, so 0.5 on a half-transparent colour gives 0.25; withOpacity()
// replaces it.
QColor withAlpha(QColor color, double factor) {
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(opacity));
    return color;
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
    // A single & would mark a mnemonic, so "Save & Quit" becomes "Save && Quit". The comparison
    // below uses this escaped form because text() returns it.
    label.replace(u'&', QStringLiteral("&&"));
    if (label == button->text() && button->shortcut() == key)
        return;
    button->setText(label);
    // Must follow setText(), which resets the shortcut from the text's mnemonic.
    button->setShortcut(key);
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
    // Qt counts arcs in sixteenths of a degree, and negative angles run clockwise. Step 3 starts
    // at -90 degrees (-1440), and twelve steps make a full turn.
    painter.drawArc(ring, -step * 30 * 16, 270 * 16);
}

QIcon spinnerIcon(int step, int size, const QColor &color, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The 2-unit inset keeps the 2-wide pen inside the pixmap. Coordinates are logical: size 16 at
    // ratio 2 has 32 pixels a side, but the ring is still 12 wide.
    drawSpinnerRing(painter, QRectF(2, 2, size - 4, size - 4), step, color);
    painter.end();
    return QIcon(pixmap);
}

} // namespace WidgetKit
