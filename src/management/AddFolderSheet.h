#pragma once

#include "core/BookmarkModel.h"

#include <QWidget>

#include <functional>

class IconPickerButton;
class QLabel;
class QLineEdit;
class QPushButton;

// The content of the sheet that makes a folder: a name (required, not trimmed) and
// an icon ("folder" to start with). Add hands a new empty folder to `onAdd` and then
// closes the sheet's window; Cancel only closes it.
//
// Children carry object names for tests: "title", "nameLabel", "name", "iconLabel",
// "iconPicker", "cancel", "add".
class AddFolderSheet : public QWidget {
    Q_OBJECT
public:
    explicit AddFolderSheet(std::function<void(const BookmarkFolder &)> onAdd,
                            QWidget *parent = nullptr);

    static constexpr QSize sheetSize() { return {360, 260}; }

    QString name() const { return m_name; }
    QString icon() const { return m_icon; }
    bool canAdd() const { return !m_name.isEmpty(); }

private:
    void render();
    void add();

    std::function<void(const BookmarkFolder &)> m_onAdd;
    QString m_name;
    QString m_icon = QStringLiteral("folder");

    QLabel *m_title = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLabel *m_iconLabel = nullptr;
    IconPickerButton *m_iconPicker = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_add = nullptr;
};
