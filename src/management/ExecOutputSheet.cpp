#include "management/ExecOutputSheet.h"

#include "core/Localization.h"
#include "management/EditorKit.h"
#include "platform/SymbolIcons.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

using namespace EditorKit;

namespace {

// Laying out one very long paragraph with wrapping is slow (seconds for a few MiB),
// so long lines are shown as runs of short paragraphs. The breaks added for that are
// marked in the blocks and left out again when the selection is copied.
constexpr qsizetype kMaxShownLine = 1000;
constexpr int kContinuedLine = 1;

struct ShownText {
    QString text;
    std::vector<qsizetype> continuations; // where an added break's next paragraph starts
};

ShownText shownText(const QString &output) {
    ShownText shown;
    shown.text.reserve(output.size() + output.size() / kMaxShownLine + 1);
    const qsizetype size = output.size();
    qsizetype lineStart = 0;
    while (lineStart <= size) {
        qsizetype lineEnd = output.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = size;
        qsizetype pos = lineStart;
        while (lineEnd - pos > kMaxShownLine) {
            qsizetype cut = pos + kMaxShownLine;
            // After a blank near the limit, where the wrap would break anyway.
            for (qsizetype i = cut; i > cut - 100; --i)
                if (output[i - 1] == u' ') {
                    cut = i;
                    break;
                }
            if (output[cut - 1].isHighSurrogate())
                --cut;
            shown.text += QStringView(output).mid(pos, cut - pos);
            shown.text += u'\n';
            shown.continuations.push_back(shown.text.size());
            pos = cut;
        }
        shown.text += QStringView(output).mid(pos, lineEnd - pos);
        if (lineEnd < size)
            shown.text += u'\n';
        lineStart = lineEnd + 1;
    }
    return shown;
}

class OutputView : public QPlainTextEdit {
public:
    explicit OutputView(QWidget *parent) : QPlainTextEdit(parent) {}

    void setOutput(const QString &output) {
        const ShownText shown = shownText(output);
        setPlainText(shown.text);
        auto next = shown.continuations.begin();
        for (QTextBlock block = document()->begin();
             block.isValid() && next != shown.continuations.end(); block = block.next()) {
            if (block.position() == *next) {
                block.setUserState(kContinuedLine);
                ++next;
            }
        }
    }

protected:
    QMimeData *createMimeDataFromSelection() const override {
        const QTextCursor cursor = textCursor();
        const int start = cursor.selectionStart();
        const int end = cursor.selectionEnd();
        QString text;
        for (QTextBlock block = document()->findBlock(start);
             block.isValid() && block.position() <= end; block = block.next()) {
            if (block.position() > start && block.userState() != kContinuedLine)
                text += u'\n';
            const int from = qMax(start, block.position()) - block.position();
            const int to = qMin(end, block.position() + block.length() - 1) - block.position();
            if (to > from)
                text += block.text().mid(from, to - from);
        }
        auto *data = new QMimeData;
        data->setText(text);
        return data;
    }
};

} // namespace

ExecOutputSheet::ExecOutputSheet(const ExecResult &result, QWidget *parent)
    : QWidget(parent), m_result(result) {
    setObjectName(QStringLiteral("execOutputSheet"));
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
    m_output = new OutputView(this);
    m_output->setObjectName(QStringLiteral("output"));
    m_output->setReadOnly(true);
    m_output->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_output->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_output->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_output->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_output->setFrameShape(QFrame::NoFrame);
    m_output->setUndoRedoEnabled(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const double body = font().pointSizeF() > 0 ? font().pointSizeF() : 10.0;
    mono.setPointSizeF(body * 12 / 13.0);
    m_output->setFont(mono);
    m_output->document()->setDocumentMargin(14);
    static_cast<OutputView *>(m_output)->setOutput(outputText(m_result));
    root->addWidget(m_output, 1);

    connect(m_close, &QPushButton::clicked, this, [this] { window()->close(); });
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &ExecOutputSheet::retranslate);
    retranslate();
}

QString ExecOutputSheet::outputText(const ExecResult &result) {
    return result.output.isEmpty() ? QStringLiteral("\u2014") : result.output;
}

void ExecOutputSheet::retranslate() {
    setText(m_statusText, L(m_result.succeeded() ? "bmEdit.execSuccess" : "bmEdit.execError"));
    setWindowTitle(m_statusText->text());
    setButtonText(m_close, L("bmEdit.execClose"), kCancelKey);
}
