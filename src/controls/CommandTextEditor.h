#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class CommandTextView;

// The multi-line editor of a shell command: plain text in the fixed-width system font,
// nothing substituted or corrected, every edit reported at once. It keeps exactly the
// characters it was given and typed: no-break spaces, line and paragraph separators,
// carriage returns and line feeds stay what they are, whatever the text view shows for
// them. Tab and Shift+Tab move the focus on; a pasted tab is kept. Its parent gives it
// its size and draws any border around it.
//
// The child "commandText" is the text view itself.
class CommandTextEditor : public QWidget {
    Q_OBJECT
public:
    explicit CommandTextEditor(QWidget *parent = nullptr);

    QString text() const;
    // Silent. An equal text changes nothing, not even the selection or the undo
    // history; another one replaces the shown text, puts the caret at the old selection
    // start clamped to the new length, and starts a fresh undo history.
    void setText(const QString &text);

    bool isUndoAvailable() const;
    bool isRedoAvailable() const;

    QPlainTextEdit *textView() const;

signals:
    void textEdited(const QString &text); // every user edit, at once

private:
    CommandTextView *m_view;
};
