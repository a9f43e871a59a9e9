/*
 * Shows the outcome of a run: a status row with symbol, text and close button above a read-only
 * view of the output. The symbol and the output depend on the result alone and are set once in the
 * constructor. The translated texts are left to retranslate, which runs at the end of construction
 * and again on each language change.
 */
#include "management/RunOutputSheet.h"

#include "core/Localization.h"
#include "management/EditorKit.h"
#include "platform/SymbolIcons.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace EditorKit;

RunOutputSheet::RunOutputSheet(const ExecResult &result, QWidget *parent)
    : QWidget(parent), m_result(result) {
    setObjectName(QStringLiteral("runOutputSheet"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *status = new QHBoxLayout;
    status->setContentsMargins(16, 12, 16, 12);
    status->setSpacing(8);
    const bool ok = m_result.succeeded();
    const QFont headline = EditorKit::font(font(), TextStyle::headline);
    const int symbolSize = QFontMetrics(headline).height();
    m_statusSymbol = new QLabel(this);
    m_statusSymbol->setObjectName(QStringLiteral("statusSymbol"));
    m_statusSymbol->setFixedSize(symbolSize, symbolSize);
    m_statusSymbol->setPixmap(SymbolIcons::pixmap(
        ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"),
        symbolSize, ok ? kSuccessColor : kFailureColor, devicePixelRatioF()));
    // Which symbol is shown, for tests and accessibility.
    m_statusSymbol->setAccessibleName(ok ? QStringLiteral("checkmark.circle.fill")
                                         : QStringLiteral("xmark.circle.fill"));
    m_statusText = plainLabel("statusText", this);
    m_statusText->setFont(headline);
    m_close = plainButton("close", this);
    status->addWidget(m_statusSymbol);
    status->addWidget(m_statusText);
    status->addStretch(1);
    status->addWidget(m_close);
    root->addLayout(status);
    root->addWidget(divider(this));

    // A text view lays out only what is on screen, so megabytes of output stay
    // responsive; it is plain text by construction.
    m_output = new QPlainTextEdit(this);
    m_output->setObjectName(QStringLiteral("output"));
    m_output->setReadOnly(true);
    m_output->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Lines wrap at the view's width, inside a word if need be, so a long path or an unbroken run
    // of characters stays readable without the horizontal scroll bar.
    m_output->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_output->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_output->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_output->setFrameShape(QFrame::NoFrame);
    m_output->setUndoRedoEnabled(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Qt reports a point size of -1 for a font set in pixels, hence the fallback of 10. The output
    // is drawn slightly smaller than the body text: 13 points give 12, and the fallback gives
    // about 9.2.
    const double body = font().pointSizeF() > 0 ? font().pointSizeF() : 10.0;
    mono.setPointSizeF(body * 12 / 13.0);
    m_output->setFont(mono);
    m_output->document()->setDocumentMargin(14);
    m_output->setPlainText(outputText(m_result));
    root->addWidget(m_output, 1);

    // Closes the window that holds this widget; closing the widget alone would leave an empty
    // dialog open.
    connect(m_close, &QPushButton::clicked, this, [this] { window()->close(); });
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &RunOutputSheet::retranslate);
    retranslate();
}

// Empty output shows a dash, so the view does not look unfinished. Output of blanks or line breaks
// alone is not empty and is shown as it is.
QString RunOutputSheet::outputText(const ExecResult &result) {
    return result.output.isEmpty() ? QStringLiteral("\u2014") : result.output;
}

void RunOutputSheet::retranslate() {
    setText(m_statusText, L(m_result.succeeded() ? "bmEdit.execSuccess" : "bmEdit.execError"));
    setButtonText(m_close, L("bmEdit.execClose"), kCancelKey);
}
