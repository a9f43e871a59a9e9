#pragma once

#include <QDialog>
#include <QSize>

class QWidget;

// A sheet: a fresh window-modal dialog over `parentWindow` holding `content` at a
// fixed size, opened with open() and deleted when it closes. Plain Return and plain
// Escape do nothing in it; the content's own buttons close it with
// content->window()->close(), on their Command keys.
QDialog *presentSheet(QWidget *parentWindow, QWidget *content, QSize size);

// The dialog presentSheet() makes. Only its key handling differs from QDialog.
class SheetDialog : public QDialog {
    Q_OBJECT
public:
    explicit SheetDialog(QWidget *parentWindow);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
