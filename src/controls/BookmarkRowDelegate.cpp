/*
 * Paints a row in two passes: the style draws background, selection and focus from an option
 * stripped of text and icon, then the symbol, name and command go on top in palette colours that
 * match the row's state. The fonts have fixed pixel sizes and the row heights are constants, so
 * changing one means checking the other. What to draw is read from the index through model roles
 * on every call; the delegate keeps no state between rows.
 */
#include "controls/BookmarkRowDelegate.h"

#include "controls/BookmarkOutlineModel.h"
#include "platform/SymbolIcons.h"
#include "platform/WidgetKit.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

using WidgetKit::withAlpha;

QFont BookmarkRowDelegate::titleFont(const QFont &base, bool folder) {
    QFont f = base;
    f.setPixelSize(13);
    f.setWeight(folder ? QFont::DemiBold : QFont::Normal);
    return f;
}

QFont BookmarkRowDelegate::subtitleFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(10);
    f.setWeight(QFont::Normal);
    return f;
}

// Replaces one character by one, so the length stays the same: a carriage return plus line feed
// becomes two blanks. The loop writes to a copy and leaves the caller's string as it was.
QString BookmarkRowDelegate::oneLine(const QString &text) {
    QString out = text;
    for (QChar &c : out)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    return out;
}

void BookmarkRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const {
    // The style draws the row's background, selection and focus; the content is ours.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Cleared only after initStyleOption(), which fills text and icon from the model; in the other
    // order the style would draw them too, underneath ours.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const bool folder = index.data(BookmarkOutlineModel::IsFolderRole).toBool();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                               : QPalette::Inactive;
    const QPalette &pal = option.palette;
    const QColor text = pal.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // A folder's symbol has the highlight colour until the row is selected; it would then be lost
    // against the selection background, so it follows the text colour.
    const QColor tint = selected ? text : folder ? pal.color(group, QPalette::Highlight) : text;

    const QRect r = option.rect;
    const int left = r.left() + 2;
    painter->save();

    const QString icon = index.data(BookmarkOutlineModel::IconRole).toString();
    const QPixmap pixmap =
        SymbolIcons::pixmap(icon, iconSize, tint, painter->device()->devicePixelRatioF());
    if (!pixmap.isNull())
        painter->drawPixmap(QRect(left, r.top() + (r.height() - iconSize) / 2, iconSize, iconSize),
                            pixmap);

    const int textLeft = left + iconSize + 6;
    // QRect::right() is the last pixel inside the row, hence the + 1. A row 200 wide starting at 0
    // has textLeft 24 and width 199 - 4 - 24 + 1 = 172, so the text ends at pixel 195 and 4 stay
    // free.
    const int width = r.right() - 4 - textLeft + 1;
    if (width > 0) {
        const QFont title = titleFont(option.font, folder);
        const QFontMetrics titleMetrics(title);
        const QString command =
            folder ? QString() : index.data(BookmarkOutlineModel::CommandRole).toString();
        const QFont sub = subtitleFont();
        const QFontMetrics subMetrics(sub);
        // The lines are centred as one block: with line heights of 16 and 12 a bookmark needs 16 +
        // 1 + 12 = 29, and in a row of 38 it starts 4 pixels down.
        const int height = titleMetrics.height() + (folder ? 0 : 1 + subMetrics.height());
        int top = r.top() + (r.height() - height) / 2;

        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        painter->setFont(title);
        painter->setPen(text);
        const QString name = index.data(Qt::DisplayRole).toString();
        painter->drawText(QRect(textLeft, top, width, titleMetrics.height()), flags,
                          titleMetrics.elidedText(oneLine(name), Qt::ElideMiddle, width));
        if (!folder) {
            top += titleMetrics.height() + 1;
            painter->setFont(sub);
            painter->setPen(withAlpha(text, selected ? 0.7 : 0.26));
            painter->drawText(QRect(textLeft, top, width, subMetrics.height()), flags,
                              subMetrics.elidedText(oneLine(command), Qt::ElideMiddle, width));
        }
    }
    painter->restore();
}

QSize BookmarkRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
    // Only the height counts: the one column always fills the view's width.
    const bool folder = index.data(BookmarkOutlineModel::IsFolderRole).toBool();
    return {100, folder ? folderRowHeight : itemRowHeight};
}
