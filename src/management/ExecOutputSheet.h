#pragma once

#include "core/ExecResult.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The content of the sheet that shows a test run's result: whether it succeeded and
// its output as selectable plain text, or "—" for an empty output. It changes
// nothing; Close (Command-Escape) closes its window.
//
// Children carry object names for tests: "statusSymbol", "statusText", "close", "output".
class ExecOutputSheet : public QWidget {
    Q_OBJECT
public:
    explicit ExecOutputSheet(const ExecResult &result, QWidget *parent = nullptr);

    static constexpr QSize sheetSize() { return {560, 340}; }
    // The text the output area shows for a result.
    static QString outputText(const ExecResult &result);

    ExecResult result() const { return m_result; }

private:
    void retranslate();

    const ExecResult m_result;
    QLabel *m_statusSymbol = nullptr;
    QLabel *m_statusText = nullptr;
    QPushButton *m_close = nullptr;
    QPlainTextEdit *m_output = nullptr;
};
