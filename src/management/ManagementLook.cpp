/*
 * Derives text styles and colours from a given base font or a widget's own palette, and builds
 * small labels and lines on top of WidgetKit.
 */
#include "management/ManagementLook.h"

#include "platform/SymbolIcons.h"

#include <QFrame>
#include <QLabel>
#include <QWidget>

namespace ManagementLook {

// Sizes are on the scale where the base counts as 13, so 15 is larger than body text and 10
// smaller; body returns the base as it is.
QFont font(const QFont &base, TextStyle style) {
    switch (style) {
    case TextStyle::title3:
        return WidgetKit::scaledFont(base, 15);
    case TextStyle::caption:
        return WidgetKit::scaledFont(base, 10);
    case TextStyle::body:
        break;
    }
    return base;
}

QColor secondary(const QWidget *widget, double opacity) {
    // The given opacity multiplies the built-in 0.55: passing 0.5 yields 0.275.
    return WidgetKit::withOpacity(widget->palette().color(QPalette::WindowText), 0.55 * opacity);
}

QColor accent(const QWidget *widget) {
    return widget->palette().color(QPalette::Highlight);
}

QLabel *plainLabel(const QString &objectName, QWidget *parent) {
    QLabel *label = WidgetKit::plainLabel(nullptr, parent);
    label->setObjectName(objectName);
    return label;
}

QLabel *symbolLabel(const QString &symbol, int size, const QColor &tint, QWidget *parent) {
    auto *label = new QLabel(parent);
    // The symbol is drawn once, for the parent's pixel ratio at this moment; without a parent the
    // ratio is 1.
    label->setPixmap(
        SymbolIcons::pixmap(symbol, size, tint, parent ? parent->devicePixelRatioF() : 1.0));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void setTextColor(QWidget *widget, const QColor &color) {
    // Labels, buttons and text fields take their text colour from different palette roles, so all
    // three are set on a copy that keeps the other roles.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QFrame *divider(QWidget *parent) {
    QFrame *line = WidgetKit::divider(parent);
    line->setFixedHeight(1);
    return line;
}

} // namespace ManagementLook
