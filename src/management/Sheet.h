#pragma once

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <QWindow>

class QWidget;

// A sheet: a fresh window-modal dialog over `parentWindow` holding `content`, opened
// with open() and deleted when it closes. It is `size`, or more where the content
// needs more, within the screen's free area, and grows with its content while open.
// Plain Return and plain Escape do nothing in it; the content's own buttons close it
// with content->window()->close(), on their Command keys. Its title is the content's
// window title (its heading), kept up to date.
QDialog *presentSheet(QWidget *parentWindow, QWidget *content, QSize size);

// The dialog presentSheet() makes: a titled, closable dialog of its window that
// offers neither minimising nor maximising.
class SheetDialog : public QDialog {
    Q_OBJECT
public:
    explicit SheetDialog(QWidget *parentWindow);

    // The size it opens at before its content asks for more.
    void setOpeningSize(QSize size);
    void setContent(QWidget *content);
    // Its size for the content as it is now: grown, never shrunk, while open.
    void fitToContent();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QSize wantedSize() const;
    void bringBack();
    void showAgain();

    QSize m_base;
    QPointer<QWidget> m_content;
    QPointer<QWindow> m_watchedHandle;
    bool m_fitting = false;
};
