#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

// Picks the application that opens a bookmark's target: one of the installed
// applications (desktop entries, by name and icon), or any executable file. The choice
// is the full path of the entry or the executable; a file that is neither is refused
// with a line saying so, and the file panel lists only those two kinds.
//
// Children: "applications" (the list), "refusal", "chooseFile", "cancel", "confirm".
class ApplicationChooser : public QDialog {
    Q_OBJECT
public:
    // `current` is the application chosen so far, if any: the file panel starts in its
    // folder when it is a path, else in the home folder.
    explicit ApplicationChooser(QWidget *parent = nullptr,
                                const std::optional<QString> &current = std::nullopt);

    QListWidget *list() const { return m_list; }
    std::optional<QString> chosenPath() const { return m_chosen; }

    // The file panel behind Choose…: gets its title and the folder it starts in,
    // returns the chosen file or nothing.
    using FilePanel = std::function<std::optional<QString>(QWidget *parent, const QString &title,
                                                           const QString &startFolder)>;
    void setFilePanel(FilePanel panel);
    QString panelStartFolder() const;

    // A desktop entry of an application, or an executable file.
    static bool isApplicationFile(const QString &path);

signals:
    void applicationChosen(const QString &path);

private:
    void fill();
    void retranslate();
    void confirmRow(int row);
    void chooseFile();
    void finish(const QString &path);

    QListWidget *m_list;
    QLabel *m_refusal;
    QPushButton *m_chooseFile;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    FilePanel m_filePanel;
    std::optional<QString> m_chosen;
    std::optional<QString> m_current;
    QString m_refusedPath;
};
