#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;

// The multi-line editor of a shell command: plain text in the fixed-width system font,
// nothing substituted or corrected, every edit reported at once. Its parent gives it
// its size and draws any border around it.
//
// The child "commandText" is the text view itself.
class CommandTextEditor : public QWidget {
    Q_OBJECT
public:
    explicit CommandTextEditor(QWidget *parent = nullptr);

    QString text() const;
    // Silent. An equal text changes nothing, not even the selection; another one
    // replaces the shown text, puts the caret at the old selection start clamped to the
    // new length, and starts a fresh undo history.
    void setText(const QString &text);

    QPlainTextEdit *textView() const { return m_view; }

signals:
    void textEdited(const QString &text); // every user edit, at once

private:
    QPlainTextEdit *m_view;
    bool m_applyingOutside = false;
};
