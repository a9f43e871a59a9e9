#include "TestMain.h"

#include "core/Localization.h"

#include <QRegularExpression>
#include <QTest>

namespace {

QString text(const StringTables::TextEntry &e) {
    return QString::fromUtf8(e.text.data(), qsizetype(e.text.size()));
}

// Collects the format marks in the order they stand: "Downloading %d%%..." gives %d, then %%.
// Matches don't overlap, so %%d counts as a doubled percent sign and a plain letter, not as a
// number mark.
QStringList placeholders(const QString &s) {
    QStringList out;
    static const QRegularExpression re("%[d@%]");
    for (auto it = re.globalMatch(s); it.hasNext();)
        out << it.next().captured();
    return out;
}

QString lookup(Language language, const char *key) {
    return StringTables::table(language).value(key);
}

} // namespace

class StringTablesTest : public QObject {
    Q_OBJECT

private slots:
    void bothTablesMatchKeyForKey() {
        const auto *en = StringTables::english();
        const auto *zh = StringTables::chinese();
        QCOMPARE(StringTables::count(), size_t(171));
        QCOMPARE(StringTables::table(Language::english).size(), qsizetype(171));
        QCOMPARE(StringTables::table(Language::simplifiedChinese).size(), qsizetype(171));
        for (size_t i = 0; i < StringTables::count(); ++i) {
            const QString key = QString::fromUtf8(en[i].key.data(), qsizetype(en[i].key.size()));
            QCOMPARE(QString::fromUtf8(zh[i].key.data(), qsizetype(zh[i].key.size())), key);
            QVERIFY2(placeholders(text(en[i])) == placeholders(text(zh[i])), qPrintable(key));
            for (const QString &t : {text(en[i]), text(zh[i])}) {
                QVERIFY2(!t.isEmpty() && t == t.trimmed(), qPrintable(key));
            }
        }
    }

    // The rows pin characters that are easy to confuse, such as the single ellipsis character
    // against three full stops, or ASCII brackets in English against full-width ones in Chinese.
    // The escapes keep look-alikes apart in the source.
    void spotChecks_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("ellipsis character") << "menu.manage"
                                            << "Manage Bookmarks\u2026"
                                            << "管理书签\u2026";
        QTest::newRow("three full stops") << "search.placeholder"
                                          << "Search bookmarks..."
                                          << "搜索书签...";
        QTest::newRow("checking") << "settings.update.checking"
                                  << "Checking..."
                                  << "检查中...";
        QTest::newRow("full-width parens") << "menu.emptyFolder"
                                           << "(Empty Folder)"
                                           << "\uff08空文件夹\uff09";
        QTest::newRow("em dash") << "window.management"
                                 << "ZurazIrovevev \u2014 Bookmark Manager"
                                 << "芬沃书签 \u2014 书签管理";
        QTest::newRow("arrow") << "menu.update"
                               << "New Version %@ Available \u2192"
                               << "发现新版本 %@ \u2192";
        QTest::newRow("at least") << "settings.cleanup.days"
                                  << "Inactive days \u2265"
                                  << "未访问天数 \u2265";
        QTest::newRow("less than") << "settings.cleanup.clicks"
                                   << "Click count <"
                                   << "点击次数 <";
        QTest::newRow("full-width colon") << "footer.addTo"
                                          << "Add to:"
                                          << "添加到\uff1a";
        QTest::newRow("full-width question") << "history.clearConfirm"
                                             << "Clear all history?"
                                             << "确认清空所有记录\uff1f";
        QTest::newRow("no final stop") << "feedback.error"
                                       << "Failed to send. Please try again."
                                       << "发送失败，请稍后重试";
        QTest::newRow("exclamation") << "feedback.success"
                                     << "Thank you for your feedback!"
                                     << "感谢你的反馈\uff01";
        // A lookup returns the text before formatting, so the percent sign is still doubled here.
        QTest::newRow("doubled percent") << "settings.update.downloading"
                                         << "Downloading %d%%..."
                                         << "下载中 %d%%...";
        QTest::newRow("middle dot") << "settings.cleanup.previewMeta"
                                    << "%d clicks \u00b7 last opened %@"
                                    << "点击 %d 次 \u00b7 最后访问 %@";
        QTest::newRow("product name") << "feedback.subtitle"
                                      << "Tell us what you think about ZurazIrovevev"
                                      << "告诉我们你对芬沃书签的想法";
        QTest::newRow("run hint")
            << "action.terminal.hint"
            << "Opens a Terminal window. Interactive \u2014 you can see and respond to the output."
            << "打开 Terminal 窗口并执行命令，可交互，适合需要查看过程或有输入的命令。";
    }

    void spotChecks() {
        QFETCH(QString, key);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // The byte array from toUtf8 lives until the end of the full expression, long enough for
        // the lookup to read through its pointer.
        QCOMPARE(lookup(Language::english, key.toUtf8()), english);
        QCOMPARE(lookup(Language::simplifiedChinese, key.toUtf8()), chinese);
    }

    // Two keys may share a text and still be entries of their own, so one label can be reworded
    // without touching the other.
    void equalTextsAreSeparateEntries() {
        QCOMPARE(lookup(Language::english, "folderEdit.nameLabel"), QStringLiteral("Name"));
        QCOMPARE(lookup(Language::english, "bmEdit.nameLabel"), QStringLiteral("Name"));
        QCOMPARE(lookup(Language::english, "feedback.emailPH"),
                 lookup(Language::simplifiedChinese, "feedback.emailPH"));
    }
};

REGISTER_TEST(StringTablesTest, "string_tables")
#include "tst_string_tables.moc"
