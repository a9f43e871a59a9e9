#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QListWidget;
class QPushButton;

// Picks the application that opens a bookmark's target: one of the installed
// applications (desktop entries, by name and icon), or any executable file. The choice
// is the full path of the entry or the executable.
//
// Children: "applications" (the list), "chooseFile", "cancel", "confirm".
class ApplicationChooser : public QDialog {
    Q_OBJECT
public:
    explicit ApplicationChooser(QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    std::optional<QString> chosenPath() const { return m_chosen; }

    // The file panel behind Choose…: returns the chosen file or nothing.
    using FilePanel = std::function<std::optional<QString>(QWidget *parent, const QString &title)>;
    void setFilePanel(FilePanel panel);

signals:
    void applicationChosen(const QString &path);

private:
    void fill();
    void retranslate();
    void confirmRow(int row);
    void chooseFile();
    void finish(const QString &path);

    QListWidget *m_list;
    QPushButton *m_chooseFile;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    FilePanel m_filePanel;
    std::optional<QString> m_chosen;
};
