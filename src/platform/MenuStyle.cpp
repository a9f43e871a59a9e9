/*
 * Provides one shared proxy style that overrides a single hint and passes the others on.
 */
#include "platform/MenuStyle.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>

namespace {

class ScrollingMenuStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        if (hint == QStyle::SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

namespace MenuStyle {

QStyle *scrolling() {
    // The application owns the style and deletes it; QPointer then turns null, so a later call
    // makes a new one.
    static QPointer<QStyle> style;
    if (!style) {
        style = new ScrollingMenuStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace MenuStyle
