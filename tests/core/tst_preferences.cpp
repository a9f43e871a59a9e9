#include "TestFiles.h"
#include "TestMain.h"

#include "core/Preferences.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

class PreferencesTest : public QObject {
    Q_OBJECT

private slots:
    // A value is read as the type asked for, or is absent, so the caller's own
    // default stands in for text that is not a number.
    void readsValuesByType_data() {
        QTest::addColumn<QByteArray>("line"); // as stored in the file
        QTest::addColumn<std::optional<qint64>>("integer");
        QTest::addColumn<std::optional<double>>("number");
        using I = std::optional<qint64>;
        using N = std::optional<double>;
        QTest::newRow("integer") << QByteArray("k=30") << I(30) << N(30);
        QTest::newRow("negative") << QByteArray("k=-2") << I(-2) << N(-2);
        QTest::newRow("fraction") << QByteArray("k=2.5") << I() << N(2.5);
        QTest::newRow("text") << QByteArray("k=thirty") << I() << N();
        QTest::newRow("number then text") << QByteArray("k=30days") << I() << N();
        QTest::newRow("empty") << QByteArray("k=") << I() << N();
        QTest::newRow("absent") << QByteArray("other=1") << I() << N();
    }
    void readsValuesByType() {
        QFETCH(QByteArray, line);
        QFETCH(std::optional<qint64>, integer);
        QFETCH(std::optional<double>, number);
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.conf");
        QVERIFY(TestFiles::writeFile(path, "[General]\n" + line + "\n"));
        const Preferences prefs(path);
        QCOMPARE(prefs.integer("k"), integer);
        QCOMPARE(prefs.number("k"), number);
        QCOMPARE(prefs.integer("k").value_or(7), integer.value_or(7));
    }

    // Each change is in the file when the call returns, with no event loop turn
    // in between: a crash right after keeps it.
    void changesAreWrittenAtOnce() {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.conf");
        Preferences prefs(path);
        prefs.set("appLanguage", "zh-Hans");
        prefs.set("cleanup.days", 45);
        QVERIFY(TestFiles::readFile(path).contains("appLanguage=zh-Hans"));
        QCOMPARE(Preferences(path).integer("cleanup.days"), std::optional<qint64>(45));
        prefs.remove("appLanguage");
        QVERIFY(!TestFiles::readFile(path).contains("appLanguage"));
        QVERIFY(!Preferences(path).contains("appLanguage"));
        QVERIFY(Preferences(path).contains("cleanup.days"));
    }
};

REGISTER_TEST(PreferencesTest, "preferences")
#include "tst_preferences.moc"
