#include "shell/FeedbackView.h"

#include "core/Localization.h"
#include "core/Preferences.h"
#include "platform/WidgetKit.h"
#include "shell/NetworkModule.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kEmailKey = QStringLiteral("feedback.email");
constexpr int kHeaderSymbolSize = 28;
constexpr int kResultSymbolSize = 44;
constexpr int kSpinnerSize = 14;

using WidgetKit::divider;
using WidgetKit::kCancelKey;
using WidgetKit::kConfirmKey;
using WidgetKit::kFailureColor;
using WidgetKit::kSuccessColor;
using WidgetKit::makeProminent;
using WidgetKit::plainLabel;
using WidgetKit::scaledFont;
using WidgetKit::withAlpha;

// Recolours an icon: SourceIn keeps the alpha of the pixels already there and takes the colour
// from the fill, so only the icon's shape matters. An icon without an image gives a null pixmap,
// which is returned before a painter is opened on it.
QPixmap tintedSymbol(const QIcon &icon, int size, const QColor &color, qreal ratio) {
    QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The rectangle is in device pixels while the painter works in logical ones. At size 28 and
    // ratio 2 it is 56 wide over a logical width of 28, so it covers the whole image and the
    // excess is clipped.
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

} // namespace

FeedbackView::FeedbackView(QWidget *parent)
    : FeedbackView(FeedbackSender::Settings::fromBuild(), parent) {}

// The saved address is filled in before the signals are connected, and retranslate() runs last but
// one because it ends in redraw(), which needs the widgets, pages and timer that buildLayout()
// creates.
FeedbackView::FeedbackView(const FeedbackSender::Settings &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings) {
    buildLayout();
    // The form starts from the address of the last accepted message.
    m_email->setText(Preferences::shared().string(kEmailKey).value_or(QString()));

    // The message keeps the address it was sent with, but edits made while the reply is awaited
    // still reach the sender, so an accepted reply stores the latest one. The sender deletes
    // itself when done, and the QPointer then reads as null.
    connect(m_email, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_sender)
            m_sender->setCurrentEmail(text);
    });
    connect(m_content, &QPlainTextEdit::textChanged, this, &FeedbackView::redraw);
    connect(m_send, &QPushButton::clicked, this, &FeedbackView::sendFeedback);
    connect(m_cancel, &QPushButton::clicked, this, &FeedbackView::dismiss);
    connect(m_close, &QPushButton::clicked, this, &FeedbackView::dismiss);
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &FeedbackView::retranslate);

    retranslate();
    // No symbol source is set yet, so this hides the header symbol until setSymbolSource()
    // supplies one.
    drawSymbols();
}

void FeedbackView::buildLayout() {
    setFixedWidth(420);
    const QFont base = font();
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, withAlpha(palette().color(QPalette::WindowText), 0.5));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(12);
    m_headerSymbol = new QLabel(this);
    m_headerSymbol->setFixedSize(kHeaderSymbolSize, kHeaderSymbolSize);
    header->addWidget(m_headerSymbol);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = plainLabel("title", this);
    m_title->setFont(scaledFont(base, 17, QFont::Bold));
    m_subtitle = plainLabel("subtitle", this);
    m_subtitle->setFont(scaledFont(base, 10, QFont::Normal));
    m_subtitle->setPalette(secondary);
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    root->addLayout(header);
    root->addWidget(divider(this));

    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages);

    // Form mode.
    auto *form = new QWidget(m_pages);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);
    auto *fields = new QVBoxLayout;
    fields->setContentsMargins(20, 20, 20, 20);
    fields->setSpacing(14);

    auto *emailBlock = new QVBoxLayout;
    emailBlock->setSpacing(6);
    m_emailLabel = plainLabel("emailLabel", form);
    m_emailLabel->setFont(scaledFont(base, 13, QFont::Bold));
    m_emailLabel->setPalette(secondary);
    m_email = new QLineEdit(form);
    m_email->setObjectName(QStringLiteral("email"));
    // Screen readers name each field by the label above it.
    m_emailLabel->setBuddy(m_email);
    emailBlock->addWidget(m_emailLabel);
    emailBlock->addWidget(m_email);
    fields->addLayout(emailBlock);

    auto *contentBlock = new QVBoxLayout;
    contentBlock->setSpacing(6);
    m_contentLabel = plainLabel("contentLabel", form);
    m_contentLabel->setFont(scaledFont(base, 13, QFont::Bold));
    m_contentLabel->setPalette(secondary);
    m_content = new QPlainTextEdit(form);
    m_content->setObjectName(QStringLiteral("content"));
    m_content->setTabChangesFocus(true);
    m_content->setMinimumHeight(100);
    m_content->setMaximumHeight(140);
    m_content->document()->setDocumentMargin(5);
    {
        // The placeholder shows while the text is empty and lets clicks through to the
        // editor; the outline is drawn around both.
        const QPalette palette = m_content->palette();
        const QColor text = palette.color(QPalette::Text);
        const QColor edge = withAlpha(text, 0.15);
        const QColor ring = WidgetKit::focusRingColor(palette);
        // The outline is the editor's only frame, so it carries the focus ring too; the
        // padding keeps the text in place when the ring widens it.
        m_content->setStyleSheet(
            QStringLiteral("QPlainTextEdit#content { border: 1px solid rgba(%1, %2, %3, %4); "
                           "border-radius: 6px; padding: 1px; }"
                           "QPlainTextEdit#content:focus { border: 2px solid %5; padding: 0px; }")
                .arg(edge.red())
                .arg(edge.green())
                .arg(edge.blue())
                .arg(edge.alpha())
                .arg(ring.name()));
    }
    m_contentLabel->setBuddy(m_content);
    contentBlock->addWidget(m_contentLabel);
    contentBlock->addWidget(m_content);
    fields->addLayout(contentBlock);
    formLayout->addLayout(fields);
    formLayout->addWidget(divider(form));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 20, 20, 20);
    m_cancel = new QPushButton(form);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    m_send = new QPushButton(form);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setIconSize(QSize(kSpinnerSize, kSpinnerSize));
    makeProminent(m_send);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_send);
    formLayout->addLayout(buttons);
    m_pages->addWidget(form);

    // Result mode.
    auto *result = new QWidget(m_pages);
    auto *resultLayout = new QVBoxLayout(result);
    resultLayout->setContentsMargins(20, 20, 20, 20);
    resultLayout->setSpacing(16);
    resultLayout->addStretch(1);
    m_resultSymbol = new QLabel(result);
    m_resultSymbol->setFixedSize(kResultSymbolSize, kResultSymbolSize);
    resultLayout->addWidget(m_resultSymbol, 0, Qt::AlignHCenter);
    m_resultText = plainLabel("result", result);
    m_resultText->setFont(scaledFont(base, 15, QFont::Normal));
    m_resultText->setAlignment(Qt::AlignHCenter);
    m_resultText->setWordWrap(true);
    resultLayout->addWidget(m_resultText);
    resultLayout->addStretch(1);
    m_close = new QPushButton(result);
    m_close->setObjectName(QStringLiteral("close"));
    makeProminent(m_close);
    resultLayout->addWidget(m_close, 0, Qt::AlignHCenter);
    m_pages->addWidget(result);

    m_spinnerTimer = new QTimer(this);
    m_spinnerTimer->setInterval(80);
    connect(m_spinnerTimer, &QTimer::timeout, this, &FeedbackView::advanceSpinner);
}

void FeedbackView::setSymbolSource(SymbolSource source) {
    m_symbols = std::move(source);
    drawSymbols();
}

// Text made up of white space alone counts as empty, and a message under way blocks a second one.
// The e-mail address is optional and plays no part.
bool FeedbackView::canSend() const {
    return !m_content->toPlainText().trimmed().isEmpty() && !m_isSending;
}

void FeedbackView::sendFeedback() {
    if (!canSend())
        return;
    // Set before redraw(), which then disables the button and starts the spinner.
    m_isSending = true;
    redraw();
    const FeedbackMessage message =
        FeedbackMessage::make(m_email->text(), m_content->toPlainText(), currentTime());
    // The view may be gone by the time the reply comes; the sender then finishes alone.
    const NetworkModule::Services *network = NetworkModule::services();
    FeedbackSender *sender =
        network ? network->postFeedback(m_settings, message, m_email->text(), this,
                                        [this](bool accepted) { handleReply(accepted); })
                : nullptr;
    // Without a sender the message counts as not accepted. The flag set above has to be cleared
    // here too, or the button would stay disabled and the spinner would keep turning.
    if (!sender) {
        handleReply(false);
        return;
    }
    m_sender = sender;
}

// Ends a send, whether by a reply or by a failed start. Both fields are set before redraw(), which
// stops the spinner because of the first and turns to the result page because of the second.
// m_sendResult is not cleared again, so the view stays on that page.
void FeedbackView::handleReply(bool accepted) {
    m_isSending = false;
    m_sendResult = accepted;
    redraw();
    drawSymbols();
}

void FeedbackView::dismiss() {
    // A slot connected to dismissRequested() may delete this view. The QPointer notices that, and
    // window() is then not called on a deleted object.
    QPointer<FeedbackView> self(this);
    emit dismissRequested();
    if (self)
        window()->close();
}

// Runs once at construction and again at each language change. The texts that depend on state, the
// send button's and the result's, are left to the redraw() at the end.
void FeedbackView::retranslate() {
    setWindowTitle(L("feedback.title"));
    m_title->setText(L("feedback.title"));
    m_subtitle->setText(L("feedback.subtitle"));
    m_emailLabel->setText(L("feedback.email"));
    m_email->setPlaceholderText(L("feedback.emailPH"));
    m_contentLabel->setText(L("feedback.content"));
    m_content->setPlaceholderText(L("feedback.contentPH"));
    // Qt replaces a button's shortcut when its text changes, so text and key are handed over
    // together.
    WidgetKit::setButtonText(m_cancel, L("feedback.cancel"), kCancelKey);
    WidgetKit::setButtonText(m_close, L("feedback.close"), kConfirmKey);
    redraw();
}

void FeedbackView::redraw() {
    m_send->setEnabled(canSend());
    if (m_isSending) {
        WidgetKit::setButtonText(m_send, L("feedback.sending"), kConfirmKey);
        // redraw() also runs on each edit of the message, which stays possible during a send.
        // Without this check every keystroke would set the spinner back to its first step.
        if (!m_spinnerTimer->isActive()) {
            m_spinnerStep = 0;
            m_spinnerTimer->start();
            // Shows step 0 at once instead of leaving the button without an icon for the first 80
            // ms.
            advanceSpinner();
        }
    } else {
        m_spinnerTimer->stop();
        m_send->setIcon(QIcon());
        WidgetKit::setButtonText(m_send, L("feedback.send"), kConfirmKey);
    }

    if (m_sendResult) {
        m_resultText->setText(L(*m_sendResult ? "feedback.success" : "feedback.error"));
        if (m_pages->currentIndex() != 1) {
            // Asked before the page changes, because hiding the form moves the focus. With no
            // focus widget the answer is false, and the Close button does not claim the focus.
            const bool hadFocus = m_pages->currentWidget()->isAncestorOf(focusWidget());
            m_pages->setCurrentIndex(1);
            if (hadFocus)
                m_close->setFocus();
        }
    }
}

// Safe to repeat: each call makes the images anew from the current source, palette and pixel
// ratio. The result symbol is left alone until there is a result to choose its image and colour
// by.
void FeedbackView::drawSymbols() {
    const qreal ratio = devicePixelRatioF();
    auto draw = [&](QLabel *label, const QString &name, int size, const QColor &color) {
        const QIcon icon = m_symbols ? m_symbols(name) : QIcon();
        const QPixmap pixmap = tintedSymbol(icon, size, color, ratio);
        label->setPixmap(pixmap);
        // A hidden label takes no room in the layout, so a missing image leaves no gap of its
        // fixed size.
        label->setVisible(!pixmap.isNull());
    };
    draw(m_headerSymbol, QStringLiteral("envelope.badge"), kHeaderSymbolSize,
         palette().color(QPalette::Highlight));
    if (m_sendResult)
        draw(m_resultSymbol,
             *m_sendResult ? QStringLiteral("checkmark.circle.fill")
                           : QStringLiteral("xmark.circle.fill"),
             kResultSymbolSize, *m_sendResult ? kSuccessColor : kFailureColor);
}

void FeedbackView::advanceSpinner() {
    // The step is used first and raised afterwards, so the images run 0, 1, up to 11 and then 0
    // again.
    m_send->setIcon(WidgetKit::spinnerIcon(m_spinnerStep++ % 12, kSpinnerSize,
                                           m_send->palette().color(QPalette::ButtonText),
                                           devicePixelRatioF()));
}
