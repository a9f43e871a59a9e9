#pragma once

#include "core/OpenCommand.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QPlainTextEdit;
class QToolButton;
class ApplicationChooser;
class PathDropZone;
class QMimeData;

// The rows of a form that make an `open` bookmark: what kind of target, the file or
// folder (chosen, or dropped onto the path row) or the URL, and the application that
// opens it, with a preview of the command. The rows sit in the editor's own
// zero-margin form layout, so they line up as rows of the parent's form.
//
// Children carry object names for tests: "kindFile", "kindFolder", "kindUrl", "dropZone",
// "pathIcon", "pathText", "reveal", "choose", "url", "invalidUrl", "appIcon", "appName",
// "chooseApp", "useDefaultApp", "previewToggle", "preview".
class OpenTargetEditor : public QWidget {
    Q_OBJECT
public:
    explicit OpenTargetEditor(QWidget *parent = nullptr);

    OpenTargetKind kind() const { return m_kind; }
    QString targetPath() const { return m_path; }
    QString urlText() const { return m_url; }
    std::optional<QString> app() const { return m_app; }
    OpenTargetConfig config() const;
    // Silent parent write of all four together; path and URL stay as written.
    void setValues(OpenTargetKind kind, const QString &targetPath, const QString &urlText,
                   const std::optional<QString> &app);

    // The file panel behind Choose…: gets the panel's title and whether a folder is
    // asked for, returns the chosen path or nothing. Tests answer it themselves.
    using TargetPanel =
        std::function<std::optional<QString>(QWidget *parent, const QString &title, bool folder)>;
    void setTargetPanel(TargetPanel panel);
    // Where the panel starts: the folder of the current target, else the home folder.
    QString panelStartFolder() const;

    // Takes a drop onto the path row: one local file or folder, the first of the drop.
    bool handleDrop(const QMimeData *data);
    // Reads the file system again (Reveal, application icon), as a redraw would.
    void refresh();

    // The chooser opened by Choose App…, while it is open.
    ApplicationChooser *applicationChooser() const;

signals:
    void valuesEdited();                    // any user edit of the four values
    void kindChanged(OpenTargetKind kind);  // after the user's kind pick or a switching drop
    void targetPicked(const QUrl &fileUrl); // a chosen or dropped file or folder

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildRows();
    void retranslate();
    void pickKind(OpenTargetKind kind);
    void chooseTarget();
    void chooseApplication();
    void useDefaultApp();
    void setRowShown(QWidget *field, bool shown);
    // What the URL decides: its hint and the command preview. No file system reads,
    // so typing in the URL field stays cheap.
    void refreshCommand();
    void userEdited();

    OpenTargetKind m_kind = OpenTargetKind::file;
    QString m_path;
    QString m_url;
    std::optional<QString> m_app;
    bool m_showCommand = false;
    TargetPanel m_targetPanel;

    QFormLayout *m_form = nullptr;
    QButtonGroup *m_kinds = nullptr;
    QWidget *m_kindRow = nullptr;
    PathDropZone *m_dropZone = nullptr;
    QLabel *m_pathIcon = nullptr;
    QLabel *m_pathText = nullptr;
    QToolButton *m_reveal = nullptr;
    QPushButton *m_choose = nullptr;
    QLineEdit *m_urlField = nullptr;
    QLabel *m_invalidUrl = nullptr;
    QWidget *m_appRow = nullptr;
    QLabel *m_appIcon = nullptr;
    QLabel *m_appName = nullptr;
    QPushButton *m_chooseApp = nullptr;
    QToolButton *m_useDefaultApp = nullptr;
    QWidget *m_previewRow = nullptr;
    QToolButton *m_previewToggle = nullptr;
    QPlainTextEdit *m_preview = nullptr;
    QLabel *m_kindLabel = nullptr;
    QLabel *m_pathLabel = nullptr;
    QLabel *m_urlLabel = nullptr;
    QLabel *m_openWithLabel = nullptr;
    QPointer<QWidget> m_watchedWindow;
};
