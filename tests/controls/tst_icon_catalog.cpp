/*
 * Checks the icon catalog's order, sizes, translated titles and search, and that each name can be
 * drawn. Expected values are written out in full, so adding, moving or removing an icon means
 * updating the sizes, the total and perhaps the search rows. Titles depend on the language held by
 * the shared LocalizationManager, while names and their order do not.
 */
#include "TestMain.h"

#include "controls/IconCatalog.h"
#include "core/Localization.h"
#include "platform/SymbolIcons.h"

#include <QImage>
#include <QSet>
#include <QTest>

class IconCatalogTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test and data row, even after a failed check has left the test
    // early, so a switched language cannot leak into the next one.
    void cleanup() { LocalizationManager::shared().setLanguage(Language::english); }

    void categoriesInOrderWithDistinctNames() {
        const auto categories = IconCatalog::all();
        // keys and sizes run in parallel: position i in both describes category i.
        const QStringList keys{"icon.cat.dev",   "icon.cat.files",   "icon.cat.bookmarks",
                               "icon.cat.apps",  "icon.cat.actions", "icon.cat.comms",
                               "icon.cat.media", "icon.cat.system"};
        // These add up to 223, the size expected of the flat list below.
        const QList<int> sizes{41, 29, 28, 21, 25, 27, 27, 25};
        // Must come before the loop, which indexes the categories by the length of keys.
        QCOMPARE(qsizetype(categories.size()), keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i) {
            QCOMPARE(categories[i].key, keys[i]);
            QCOMPARE(categories[i].name, L(keys[i]));
            QCOMPARE(categories[i].icons.size(), sizes[i]);
        }
        QCOMPARE(categories[0].name, QStringLiteral("Dev & Terminal"));
        QCOMPARE(categories[1].icons.first(), QStringLiteral("folder"));

        const QStringList all = IconCatalog::allIcons();
        QCOMPARE(all.size(), 223);
        // A set drops repeats, so an equal size means that no name occurs twice, not even in two
        // categories.
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 223);
        QCOMPARE(all.mid(0, 2), (QStringList{"terminal", "terminal.fill"}));
        // Indexes 221 and 222 are the last two of 223.
        QCOMPARE(all.mid(221), (QStringList{"power", "poweroff"}));
    }

    void titlesFollowTheLanguage() {
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        const auto chinese = IconCatalog::all();
        QCOMPARE(chinese[0].name, QStringLiteral("开发 & 终端"));
        QCOMPARE(chinese[7].name, QStringLiteral("系统 & 安全"));
        // The list fetched before keeps its Chinese titles; a new call to all() is needed to get
        // the English ones.
        LocalizationManager::shared().setLanguage(Language::english);
        const auto english = IconCatalog::all();
        QCOMPARE(english[0].name, QStringLiteral("Dev & Terminal"));
        for (size_t i = 0; i < english.size(); ++i)
            QCOMPARE(chinese[i].icons, english[i].icons);
    }

    // A query matches as a substring of the icon name, ignoring case, and hits keep the catalog's
    // order.
    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("upper case") << "TERM" << QStringList{"terminal", "terminal.fill"};
        // "clockwise" contains "lock", so the arrows are proper hits and come first because they
        // stand earlier in the catalog.
        QTest::newRow("substrings in catalog order") << "lock"
                                                     << QStringList{"arrow.clockwise",
                                                                    "arrow.counterclockwise",
                                                                    "arrow.clockwise.circle",
                                                                    "arrow.clockwise.circle.fill",
                                                                    "lock",
                                                                    "lock.fill",
                                                                    "lock.open",
                                                                    "lock.open.fill"};
        QTest::newRow("digit") << "2"
                               << QStringList{"gearshape.2",        "gearshape.2.fill",
                                              "uiwindow.split.2x1", "rectangle.split.2x1",
                                              "display.2",          "arrow.triangle.2.circlepath",
                                              "person.2",           "person.2.fill"};
        // Blanks count as part of the query, and no name contains one.
        QTest::newRow("leading blank is not trimmed") << " lock" << QStringList{};
        QTest::newRow("single blank") << " " << QStringList{};
        QTest::newRow("titles are not searched") << "Security" << QStringList{};
        // The tags are taken literally; stripping them would have found the lock icons.
        QTest::newRow("markup") << "<b>lock</b>" << QStringList{};
    }

    void search() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(IconCatalog::search(query), expected);
    }

    void emptySearchIsTheWholeCatalog() {
        // An empty query is a case apart from a single blank, which finds nothing.
        QCOMPARE(IconCatalog::search(QString()), IconCatalog::allIcons());
    }

    // A catalog name without a picture would show an empty cell: the map must hold
    // every one, and each must draw.
    void everyNameHasAPicture() {
        for (const QString &name : IconCatalog::allIcons()) {
            QVERIFY2(SymbolIcons::exists(name), qPrintable(name));
            // Opaque black on a transparent ground gives a drawn pixel an alpha above 0, which is
            // what the scan looks for.
            const QImage image = SymbolIcons::pixmap(name, 18, Qt::black).toImage();
            QVERIFY2(!image.isNull(), qPrintable(name));
            bool painted = false;
            // Both loops stop at the first painted pixel; an image that stays fully transparent
            // fails with the icon's name in the message.
            for (int y = 0; y < image.height() && !painted; ++y)
                for (int x = 0; x < image.width() && !painted; ++x)
                    painted = qAlpha(image.pixel(x, y)) > 0;
            QVERIFY2(painted, qPrintable(name));
        }
    }
};

REGISTER_TEST(IconCatalogTest, "icon_catalog")
#include "tst_icon_catalog.moc"
