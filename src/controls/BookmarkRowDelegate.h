#pragma once

#include <QStyledItemDelegate>

// Draws one outline row: the node's symbol, its name and, for a bookmark, its
// command in smaller secondary text below. Both lines are cut in the middle, so
// their beginning and end stay visible, and always drawn as plain text.
class BookmarkRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int itemRowHeight = 38;   // two lines
    static constexpr int folderRowHeight = 26; // one line
    static constexpr int iconSize = 16;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static QFont titleFont(const QFont &base, bool folder);
    static QFont subtitleFont();
    // A text of the user's as one line: breaks and tabs read as blanks.
    static QString oneLine(const QString &text);
};
