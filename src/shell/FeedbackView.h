#pragma once

#include "shell/FeedbackSender.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

// The feedback window's root view: an optional e-mail address and a required text,
// posted as one message, then a panel that says whether it was accepted. There is no
// way back from the panel; a new form comes with a new view.
//
// Children carry object names for tests and hosts: "email", "content", "send",
// "cancel", "close", "title", "subtitle", "result".
class FeedbackView : public QWidget {
    Q_OBJECT
public:
    // Posts to the endpoint set in the build.
    explicit FeedbackView(QWidget *parent = nullptr);
    explicit FeedbackView(const FeedbackSender::Settings &settings, QWidget *parent = nullptr);

    // Images for symbol names ("envelope.badge", "checkmark.circle.fill", ...); without a
    // source, or for a name it does not know, the symbol is left out.
    using SymbolSource = std::function<QIcon(const QString &name)>;
    void setSymbolSource(SymbolSource source);

    bool canSend() const;
    bool isSending() const { return m_isSending; }
    // None while the form is shown; then whether the message was accepted.
    std::optional<bool> sendResult() const { return m_sendResult; }

signals:
    // Cancel or Close was pressed; the view's window is closed right after.
    void dismissRequested();

private:
    void buildLayout();
    void sendFeedback();
    void handleReply(bool accepted);
    void dismiss();
    void retranslate();
    void redraw();
    void drawSymbols();
    void advanceSpinner();

    FeedbackSender::Settings m_settings;
    SymbolSource m_symbols;
    bool m_isSending = false;
    std::optional<bool> m_sendResult;
    QPointer<FeedbackSender> m_sender;

    QLabel *m_headerSymbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_emailLabel = nullptr;
    QLineEdit *m_email = nullptr;
    QLabel *m_contentLabel = nullptr;
    QPlainTextEdit *m_content = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_resultSymbol = nullptr;
    QLabel *m_resultText = nullptr;
    QPushButton *m_close = nullptr;
    QTimer *m_spinnerTimer = nullptr;
    int m_spinnerStep = 0;
};
