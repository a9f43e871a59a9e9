/*
 * Tests the text helpers for menus as plain string functions: shortening to a pixel width, and
 * escaping titles for two kinds of menu. Widths are counted in columns derived from the font size,
 * not measured glyph by glyph, so the expected strings can be written out exactly. Escaping is
 * checked as a chain, in which the output of plain() is the input of the other two functions.
 */
#include "TestMain.h"

#include "platform/MenuText.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

class MenuTextTest : public QObject {
    Q_OBJECT
private slots:
    // Shortened by columns, in the middle, never inside a character: at 10 pixels to
    // the em a column is 6 pixels, so 60 pixels hold 10 columns, the ellipsis one.
    void elidedMiddleKeepsBothEnds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"
                                                 "\xE2\x80\x8D\xF0\x9F\x91\xA7");
        const QString accented = QStringLiteral("e\u0301");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("fits") << "Quick" << "Quick";
        QTest::newRow("exactly the width") << "abcdefghij" << "abcdefghij";
        // Eleven columns do not fit in ten. The ellipsis takes one and the other nine split with
        // the larger share in front: 5 + 1 + 4.
        QTest::newRow("one column over") << "abcdefghijk" << QStringLiteral("abcde\u2026hijk");
        QTest::newRow("long command") << "rsync -a /src/ /backup/ && tail"
                                      << QStringLiteral("rsync\u2026tail");
        // Six of these need 12 columns. Two at each end and the ellipsis make 9, and the tenth
        // stays empty because half a character cannot be shown.
        QTest::newRow("wide characters take two columns")
            << QStringLiteral("\u6587\u6587\u6587\u6587\u6587\u6587")
            << QStringLiteral("\u6587\u6587\u2026\u6587\u6587");
        QTest::newRow("five wide characters fit") << QStringLiteral("\u6587\u6587\u6587\u6587\u6587")
                                                  << QStringLiteral("\u6587\u6587\u6587\u6587\u6587");
        // The sequence counts as two columns however many code points it holds: 2 + 2 + 8 is 12,
        // shortened to 2 + 2 + 1 in front, the ellipsis, and 4 behind.
        QTest::newRow("an emoji sequence is one character")
            << "ab" + family + "cdefghij" << "ab" + family + QStringLiteral("c\u2026ghij");
        QTest::newRow("marks stay on their letters")
            << accented.repeated(11) << accented.repeated(5) + QChar(0x2026) + accented.repeated(4);
    }
    void elidedMiddleKeepsBothEnds() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFont font = QApplication::font("QMenu");
        font.setPixelSize(10);
        QCOMPARE(MenuText::elidedMiddle(text, font, 60), shown);
    }

    // A point size counts at the screen's resolution: ten points at 96 dpi hold the
    // same as 13.33 pixels.
    void pointSizesCountAtTheScreensResolution() {
        QFont points = QApplication::font("QMenu");
        // At 96 dpi 30 points are 30 * 96 / 72 = 40 pixels. A column is then 24 pixels wide, and
        // 480 pixels hold 20 columns.
        points.setPointSizeF(30);
        const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
        QFont pixels = points;
        pixels.setPixelSize(qRound(30 * dpi / 72));
        const QString text(200, u'x');
        QCOMPARE(MenuText::elidedMiddle(text, points, 480).size(),
                 MenuText::elidedMiddle(text, pixels, 480).size());
        // Equal sizes would prove nothing if neither text had been shortened.
        QVERIFY(MenuText::elidedMiddle(text, points, 480).size() < 200);
    }

    // A title from the user's tree shows as typed, in Qt's menus ("&" escaped as
    // "&&") and in a host's menu over D-Bus ("_" escaped as "__", "&" as itself).
    void titlesShowAsTyped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");     // plain()
        QTest::addColumn<QString>("dbusLabel"); // dbusMenuLabel(title)
        QTest::newRow("nothing to escape") << "Notes"
                                           << "Notes"
                                           << "Notes";
        QTest::newRow("ampersand") << "R&D"
                                   << "R&&D"
                                   << "R&D";
        QTest::newRow("two ampersands") << "a&&b"
                                        << "a&&&&b"
                                        << "a&&b";
        QTest::newRow("ampersand last") << "Tom &"
                                        << "Tom &&"
                                        << "Tom &";
        QTest::newRow("underscore") << "my_file"
                                    << "my_file"
                                    << "my__file";
        // The label is made from the escaped title, so the doubled ampersand has to be undone and
        // the underscores doubled: _&_ becomes _&&_ and then __&__.
        QTest::newRow("both") << "_&_"
                              << "_&&_"
                              << "__&__";
        QTest::newRow("tab") << "a\tb"
                             << "a b"
                             << "a b";
    }
    void titlesShowAsTyped() {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, dbusLabel);
        QCOMPARE(MenuText::plain(text), title);
        // shown() undoes plain(), except that a tab has become a blank for good.
        QCOMPARE(MenuText::shown(title), QString(text).replace(u'\t', u' '));
        QCOMPARE(MenuText::dbusMenuLabel(title), dbusLabel);
    }
};

REGISTER_TEST(MenuTextTest, "menu_text")
#include "tst_menu_text.moc"
