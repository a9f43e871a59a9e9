#include "core/CommandExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringDecoder>
#include <QThreadPool>

namespace {

struct Backends {
    std::shared_ptr<SilentProcessRunner> runner;
    std::shared_ptr<TerminalOpener> terminal;
};

// Written and read on the main thread only; a run copies what it needs.
Backends &backends() {
    static Backends b;
    return b;
}

// Hands the result to the main thread in a later turn. Callable from any thread.
void deliver(CommandExecutor::Completion completion, ExecResult result) {
    if (!completion)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [completion = std::move(completion), result = std::move(result)] { completion(result); },
        Qt::QueuedConnection);
}

// An invalid stream counts as no output at all, not as text with replacement marks.
QString decodeStrictly(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

} // namespace

void CommandExecutor::execute(const BookmarkItem &item, Completion completion) {
    // A process takes its command as C text, which would end at the NUL: what ran
    // would be another command than the one stored.
    if (item.command.contains(QChar(u'\0'))) {
        deliver(std::move(completion),
                ExecResult{.output = QStringLiteral("The command contains a NUL character "
                                                    "and was not run."),
                           .exitCode = 1});
        return;
    }
    if (item.actionType == BookmarkItem::ActionType::shell)
        runSilently(item.command, std::move(completion));
    else
        openTerminal(item.command, std::move(completion));
}

void CommandExecutor::setBackends(std::shared_ptr<SilentProcessRunner> runner,
                                  std::shared_ptr<TerminalOpener> terminal) {
    backends() = Backends{std::move(runner), std::move(terminal)};
}

QString CommandExecutor::escapeForAppleScript(const QString &command) {
    QString escaped = command;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return escaped;
}

QString CommandExecutor::terminalScriptSource(const QString &command) {
    return QStringList{
        QStringLiteral("tell application \"Terminal\""),
        QStringLiteral("    do script \"") + escapeForAppleScript(command) + u'"',
        QStringLiteral("    activate"),
        QStringLiteral("end tell"),
    }
        .join(u'\n');
}

ExecResult CommandExecutor::silentResult(const QByteArray &standardOutput,
                                         const QByteArray &standardError, int32_t status) {
    QStringList parts;
    for (const QByteArray *stream : {&standardOutput, &standardError}) {
        const QString text = decodeStrictly(*stream).trimmed();
        if (!text.isEmpty())
            parts << text;
    }
    return ExecResult{.output = parts.join(u'\n'), .exitCode = status};
}

QString CommandExecutor::truncationMarker() {
    return QStringLiteral("\n\u2026(truncated)");
}

namespace {

// The kept start of a cut stream ends wherever the cap fell, maybe inside a
// character; that partial character goes, so the rest still decodes.
QByteArray wholeCharacters(const QByteArray &bytes) {
    qsizetype end = bytes.size();
    qsizetype lead = end;
    while (lead > 0 && end - lead < 4 && (uchar(bytes.at(lead - 1)) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return bytes;
    const uchar first = uchar(bytes.at(lead - 1));
    const qsizetype length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
    if (first >= 0xC0 && end - (lead - 1) < length)
        end = lead - 1;
    return bytes.left(end);
}

} // namespace

ExecResult CommandExecutor::silentResult(const SilentProcessRunner::Outcome &outcome) {
    if (outcome.launchError)
        return ExecResult{.output = *outcome.launchError, .exitCode = 1};
    if (!outcome.standardOutputTruncated && !outcome.standardErrorTruncated)
        return silentResult(outcome.standardOutput, outcome.standardError, outcome.status);
    QStringList parts;
    const std::pair<const QByteArray *, bool> streams[] = {
        {&outcome.standardOutput, outcome.standardOutputTruncated},
        {&outcome.standardError, outcome.standardErrorTruncated}};
    for (const auto &[bytes, truncated] : streams) {
        QString text =
            decodeStrictly(truncated ? wholeCharacters(*bytes) : *bytes).trimmed();
        if (truncated)
            text = text.isEmpty() ? truncationMarker().mid(1) : text + truncationMarker();
        if (!text.isEmpty())
            parts << text;
    }
    return ExecResult{.output = parts.join(u'\n'), .exitCode = outcome.status};
}

ExecResult CommandExecutor::terminalResult(const std::optional<QString> &error) {
    if (!error)
        return ExecResult{.output = QString(), .exitCode = 0};
    if (error->isEmpty())
        return ExecResult{.output = QStringLiteral("The terminal did not take the command."),
                          .exitCode = 1};
    return ExecResult{.output = *error, .exitCode = 1};
}

void CommandExecutor::openTerminal(const QString &command, Completion completion) {
    const std::shared_ptr<TerminalOpener> terminal = backends().terminal;
    if (!terminal) {
        deliver(std::move(completion),
                terminalResult(QStringLiteral("No terminal support is set up.")));
        return;
    }
    // Starting a terminal includes watching it for a failure at once, which can take
    // the whole grace time: that wait belongs to a worker, never to the interface.
    // The global pool is waited for as the application object goes, so no watch
    // outlives it.
    QThreadPool::globalInstance()->start(
        [terminal, command, completion = std::move(completion)]() mutable {
            deliver(std::move(completion), terminalResult(terminal->openInNewWindow(command)));
        });
}

void CommandExecutor::runSilently(const QString &command, Completion completion) {
    const std::shared_ptr<SilentProcessRunner> runner = backends().runner;
    if (!runner) {
        deliver(
            std::move(completion),
            ExecResult{.output = QStringLiteral("No process runner is set up."), .exitCode = 1});
        return;
    }
    // The runner may finish on any thread; forming the result there keeps large
    // outputs off the main thread.
    runner->run(command, [completion = std::move(completion),
                          runner](SilentProcessRunner::Outcome outcome) mutable {
        deliver(std::move(completion), silentResult(outcome));
    });
}
