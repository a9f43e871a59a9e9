/*
 * Checks the title, body, sound and identifier composed from an execution record, and which
 * records deserve a notification at all. The rows of composes_data() are run one by one through
 * composes(), with record() filling in the fields that do not matter here. The wording follows the
 * shared LocalizationManager, so the language is put back to English after each test and each row.
 */
#include "TestMain.h"

#include "core/Localization.h"
#include "shell/ResultNotification.h"

#include <QTest>

namespace {
// Written in lower case while the expected identifier is in upper case, so the comparison also
// pins the spelling.
const QUuid kId = QUuid::fromString(QStringLiteral("6f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b"));

ExecRecord record(const QString &name, const QString &output, int exitCode) {
    return {.id = kId,
            .bookmarkName = name,
            .bookmarkIcon = "terminal",
            .command = "x",
            .output = output,
            .exitCode = exitCode,
            .executedAt = Timestamp{1}};
}
} // namespace

class ResultNotificationTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after a failed test too, so a language switch cannot leak into the next one.
    void cleanup() { LocalizationManager::shared().setLanguage(Language::english); }

    void composes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("sound");
        // Only the first two lines are used, joined by a blank: a, b and c give "a b".
        QTest::newRow("three lines") << "Disk"
                                     << "a\nb\nc" << 0 << "Disk completed"
                                     << "a b" << false;
        // Splitting "word\n" gives "word" and an empty piece; joined by a blank they become "word
        // " with the blank at the end.
        QTest::newRow("trailing newline keeps an empty piece") << "Disk"
                                                               << "word\n"
                                                               << 0 << "Disk completed"
                                                               << "word " << false;
        QTest::newRow("one line") << "Disk"
                                  << "only" << 0 << "Disk completed"
                                  << "only" << false;
        // A nonzero exit code alone brings the cross, the failure wording and the sound; output is
        // not needed.
        QTest::newRow("failure without output") << "Disk"
                                                << "" << 1 << "\u274C Disk failed"
                                                << "" << true;
        QTest::newRow("failure with output")
            << "Disk"
            << "zsh: command not found: dfx" << 127 << "\u274C Disk failed"
            << "zsh: command not found: dfx" << true;
        // The name must be put in as plain text: were it used as a format, its %d and %@ would be
        // taken for placeholders.
        QTest::newRow("percent in the name stays as typed") << "100%d %@"
                                                            << "x" << 0 << "100%d %@ completed"
                                                            << "x" << false;
        // The empty first line still counts as one of the two, hence the leading blank.
        QTest::newRow("empty first line") << "N"
                                          << "\nsecond\nthird" << 2 << "\u274C N failed"
                                          << " second" << true;
        // The marker is on the fourth line, beyond the two that are kept, so it is added after
        // them.
        QTest::newRow("output cut by the run") << "Yes"
                                               << "y\ny\ny\n\u2026(truncated)" << 0
                                               << "Yes completed"
                                               << "y y \u2026(truncated)" << false;
        // Here the marker is itself the second line and must not be added again.
        QTest::newRow("a cut within the two lines shows once")
            << "Yes"
            << "y\n\u2026(truncated)" << 0 << "Yes completed"
            << "y \u2026(truncated)" << false;
    }

    void composes() {
        QFETCH(QString, name);
        QFETCH(QString, output);
        QFETCH(int, exitCode);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, sound);
        const auto n = ResultNotification::compose(record(name, output, exitCode));
        QCOMPARE(n.identifier, QStringLiteral("6F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B"));
        QCOMPARE(n.title, title);
        QCOMPARE(n.body, body);
        QCOMPARE(n.playSound, sound);
    }

    void followsTheLanguage() {
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(ResultNotification::compose(record("Backup", "", 0)).title,
                 QStringLiteral("Backup 执行成功"));
        QCOMPARE(ResultNotification::compose(record("Backup", "", 3)).title,
                 QStringLiteral("\u274C Backup 执行失败"));
    }

    // A failure is wanted even when silent, a success only when it printed something.
    void onlyFailuresAndOutputAreWanted() {
        QVERIFY(!ResultNotification::isWanted(record("n", "", 0)));
        QVERIFY(ResultNotification::isWanted(record("n", "", 1)));
        QVERIFY(ResultNotification::isWanted(record("n", "out", 0)));
    }
};

REGISTER_TEST(ResultNotificationTest, "result_notification")
#include "tst_result_notification.moc"
