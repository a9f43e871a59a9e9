/*
 * Checks how LocalizationManager chooses, stores and announces the language, and how L, Lf and
 * formatText turn keys and arguments into text. The start-up and storage tests build their own
 * managers over preferences in a temporary directory. The lookup tests set the language on the
 * shared manager instead, which makes that language state common to the slots, so cleanup() puts
 * it back to English after each of them.
 */
#include "TestMain.h"

#include "core/Localization.h"
#include "core/Preferences.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

class LocalizationTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row. formatterEdges() relies on
    // it, as it expects "2 bookmarks" without choosing a language itself.
    void cleanup() { LocalizationManager::shared().setLanguage(Language::english); }

    void startUpLanguage_data() {
        QTest::addColumn<QVariant>("stored"); // invalid QVariant: no preference
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<Language>("expected");
        const QVariant none;
        // The system list is walked in order: fr-FR matches no language and is passed over, and
        // zh-Hant-TW is reached before en-US.
        QTest::newRow("zh-Hant counts as Chinese")
            << none << QStringList{"fr-FR", "zh-Hant-TW", "en-US"} << Language::simplifiedChinese;
        QTest::newRow("first match wins")
            << none << QStringList{"de-DE", "en-GB", "zh-Hans-CN"} << Language::english;
        QTest::newRow("no match") << none << QStringList{"ja-JP"} << Language::english;
        QTest::newRow("no languages") << none << QStringList{} << Language::english;
        QTest::newRow("case-sensitive prefix") << none << QStringList{"Zh-CN"} << Language::english;
        QTest::newRow("stored choice wins")
            << QVariant("zh-Hans") << QStringList{"en-US"} << Language::simplifiedChinese;
        QTest::newRow("stored en") << QVariant("en") << QStringList{"zh-CN"} << Language::english;
        QTest::newRow("stored zh is ignored")
            << QVariant("zh") << QStringList{"zh-CN"} << Language::simplifiedChinese;
        // Were "EN" taken for "en", the result would be English; Chinese shows that the system
        // list decided.
        QTest::newRow("stored EN is ignored")
            << QVariant("EN") << QStringList{"zh-CN"} << Language::simplifiedChinese;
        QTest::newRow("stored empty is ignored")
            << QVariant("") << QStringList{"de"} << Language::english;
    }

    void startUpLanguage() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, system);
        QFETCH(Language, expected);
        QTemporaryDir dir;
        Preferences prefs(dir.filePath("prefs.conf"));
        // The preference has to be in place before the manager is built, because the manager
        // settles on its language at construction.
        if (stored.isValid())
            prefs.set("appLanguage", stored);
        LocalizationManager manager(prefs, system);
        QCOMPARE(manager.language(), expected);
        // Nothing is written back: absent stays absent, an invalid value stays as it was.
        QCOMPARE(prefs.string("appLanguage"),
                 stored.isValid() ? std::optional(stored.toString()) : std::nullopt);
    }

    void languageValues() {
        QCOMPARE(Languages::rawValue(Language::simplifiedChinese), QStringLiteral("zh-Hans"));
        QCOMPARE(Languages::fromRaw("zh-Hans"), Language::simplifiedChinese);
        QCOMPARE(Languages::fromRaw("en"), Language::english);
        // Raw values match exactly, so a change of case or a trailing space gives no language.
        QVERIFY(!Languages::fromRaw("zh-hans"));
        QVERIFY(!Languages::fromRaw("en "));
        QCOMPARE(Languages::displayName(Language::simplifiedChinese), QStringLiteral("简体中文"));
        QCOMPARE(Languages::allCases[0], Language::english);
    }

    void setLanguageAnnouncesAndStores() {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath("prefs.conf"));
        LocalizationManager manager(prefs, {"en-US"});
        QSignalSpy spy(&manager, &LocalizationManager::languageChanged);
        manager.setLanguage(Language::simplifiedChinese);
        manager.setLanguage(Language::simplifiedChinese); // again: announced again
        QCOMPARE(spy.count(), 2);
        QCOMPARE(prefs.string("appLanguage"), QStringLiteral("zh-Hans"));
        QCOMPARE(manager.string("menu.quit"), QStringLiteral("退出芬沃书签"));
        // The next start reads the choice back.
        Preferences reread(dir.filePath("prefs.conf"));
        // The first Preferences is still alive here, so the choice must already be in the file and
        // not wait for a destructor. The system list says English, which leaves the file as the
        // only source of Chinese.
        QCOMPARE(LocalizationManager(reread, {"en-US"}).language(), Language::simplifiedChinese);
    }

    void queuedSubscriberReadsNewTexts() {
        auto &manager = LocalizationManager::shared();
        QString seen;
        // The text is looked up when the queued call is delivered, not when the signal is sent, so
        // it shows what a late subscriber would read.
        auto connection = connect(
            &manager, &LocalizationManager::languageChanged, this, [&] { seen = L("menu.quit"); },
            Qt::QueuedConnection);
        manager.setLanguage(Language::simplifiedChinese);
        QVERIFY(seen.isEmpty()); // not in the same turn
        // QTRY_COMPARE runs the event loop until the queued call has arrived or its time is up.
        QTRY_COMPARE(seen, QStringLiteral("退出芬沃书签"));
        // The lambda writes to a local variable, and the test object outlives this function, so
        // the connection must go before cleanup() changes the language again.
        disconnect(connection);
    }

    void lookupFallsBackToTheKey() {
        for (Language language : Languages::allCases) {
            LocalizationManager::shared().setLanguage(language);
            QCOMPARE(L("no.such.key"), QStringLiteral("no.such.key"));
        }
    }

    void formats_data() {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected");
        const auto en = Language::english;
        const auto zh = Language::simplifiedChinese;
        QTest::newRow("text arg en")
            << en << "notif.success.title" << QVariantList{"Backup"} << "Backup completed";
        QTest::newRow("text arg zh")
            << zh << "notif.success.title" << QVariantList{"Backup"} << "Backup 执行成功";
        QTest::newRow("int en") << en << "footer.count" << QVariantList{3} << "3 bookmarks";
        QTest::newRow("int zh") << zh << "footer.count" << QVariantList{3} << "3 个书签";
        QTest::newRow("percent en")
            << en << "settings.update.downloading" << QVariantList{42} << "Downloading 42%...";
        QTest::newRow("percent zh")
            << zh << "settings.update.downloading" << QVariantList{7} << "下载中 7%...";
        QTest::newRow("no grouping")
            << en << "footer.count" << QVariantList{1234567} << "1234567 bookmarks";
        QTest::newRow("negative") << en << "footer.count" << QVariantList{-2} << "-2 bookmarks";
        // The argument itself looks like a format. It must be copied as it is, which repeated
        // replacing over the whole text would not do.
        QTest::newRow("inserted text is not re-read")
            << en << "notif.failure.title" << QVariantList{"100%d %@ %%"} << "100%d %@ %% failed";
        // A placeholder without an argument becomes nothing, and the blank after it stays.
        QTest::newRow("missing argument") << en << "footer.count" << QVariantList{} << " bookmarks";
        QTest::newRow("int for %@") << en << "notif.failure.title" << QVariantList{5} << "5 failed";
        QTest::newRow("blank before the name en")
            << en << "visual.header.open" << QVariantList{"File"} << "Open File";
        QTest::newRow("no blank zh")
            << zh << "visual.header.open" << QVariantList{"File"} << "打开File";
    }

    void formats() {
        QFETCH(Language, language);
        QFETCH(QString, key);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        LocalizationManager::shared().setLanguage(language);
        QString text;
        // Only the first argument is passed on, so a row may have at most one. Its type picks the
        // integer or the text form.
        if (args.isEmpty())
            text = Lf(key, {});
        else if (args[0].typeId() == QMetaType::Int)
            text = Lf(key, {args[0].toInt()});
        else
            text = Lf(key, {args[0].toString()});
        QCOMPARE(text, expected);
    }

    void formatterEdges() {
        QCOMPARE(formatText("a%", {1}), QStringLiteral("a%"));
        // An unknown placeholder is copied through and uses up no argument, so the 1 is still
        // there for %d.
        QCOMPARE(formatText("%x%d", {1}), QStringLiteral("%x1"));
        QCOMPARE(formatText("%d/%@/%d", {1, "two"}), QStringLiteral("1/two/"));
        // Written as a subtraction because 9223372036854775808 does not fit in a long long, so the
        // minimum cannot be spelled directly.
        QCOMPARE(formatText("%d", {qint64(-9223372036854775807LL - 1)}),
                 QStringLiteral("-9223372036854775808"));
        QCOMPARE(Lf("footer.count", 2), QStringLiteral("2 bookmarks"));
    }

    void lookupFromManyThreads() {
        auto &manager = LocalizationManager::shared();
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        // Eight threads make 16000 lookups in all while this thread switches the language 50
        // times.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    const QString s = L("menu.quit");
                    // Either whole text is right, as a switch may fall just before or after the
                    // lookup; the bare key or a mixture is not. Misses are counted and judged on
                    // the main thread after the joins.
                    if (s != u"Quit ZurazIrovevev" && s != u"退出芬沃书签")
                        ++wrong;
                }
            });
        for (int i = 0; i < 50; ++i)
            manager.setLanguage(i % 2 ? Language::english : Language::simplifiedChinese);
        // The threads hold references to wrong and must end before it is read, and destroying a
        // std::thread that was not joined would end the program.
        for (auto &t : threads)
            t.join();
        QCOMPARE(wrong.load(), 0);
    }
};

REGISTER_TEST(LocalizationTest, "localization")
#include "tst_localization.moc"
