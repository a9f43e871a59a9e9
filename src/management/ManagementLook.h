#pragma once

#include "platform/WidgetKit.h"

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

// The window's text styles and colours, in proportion to the platform's body font,
// which stands for 13 points.
namespace ManagementLook {

enum class TextStyle { body, title3, caption };

QFont font(const QFont &base, TextStyle style);
QColor secondary(const QWidget *widget, double opacity = 1.0);
QColor accent(const QWidget *widget);

// A label that never reads its text as rich text.
QLabel *plainLabel(const QString &objectName, QWidget *parent);
// A label showing a symbol at `size`, tinted.
QLabel *symbolLabel(const QString &symbol, int size, const QColor &tint, QWidget *parent);
void setTextColor(QWidget *widget, const QColor &color);
using WidgetKit::setText;
QFrame *divider(QWidget *parent);

} // namespace ManagementLook
