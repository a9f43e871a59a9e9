#include "management/ManagementLook.h"

#include "platform/SymbolIcons.h"

#include <QFrame>
#include <QLabel>
#include <QWidget>

namespace ManagementLook {

QFont fontOfSize(const QFont &base, double points) {
    QFont font = base;
    const double body = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    font.setPointSizeF(body * points / 13.0);
    return font;
}

QFont font(const QFont &base, TextStyle style) {
    switch (style) {
    case TextStyle::title3:
        return fontOfSize(base, 15);
    case TextStyle::caption:
    case TextStyle::caption2:
        return fontOfSize(base, 10);
    case TextStyle::body:
        break;
    }
    return base;
}

QColor secondary(const QWidget *widget, double opacity) {
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(float(0.55 * opacity));
    return color;
}

QColor accent(const QWidget *widget) {
    return widget->palette().color(QPalette::Highlight);
}

QLabel *plainLabel(const QString &objectName, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *symbolLabel(const QString &symbol, int size, const QColor &tint, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(
        SymbolIcons::pixmap(symbol, size, tint, parent ? parent->devicePixelRatioF() : 1.0));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void setTextColor(QWidget *widget, const QColor &color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setText(QLabel *label, const QString &text) {
    if (label->text() != text)
        label->setText(text);
}

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(1);
    return line;
}

} // namespace ManagementLook
