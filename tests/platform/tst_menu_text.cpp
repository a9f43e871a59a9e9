#include "TestMain.h"

#include "platform/MenuText.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QTest>

class MenuTextTest : public QObject {
    Q_OBJECT
private slots:
    // Whether it measures or not, the shortened text is the one measuring gives.
    void elidedMiddleMatchesTheMeasuredText_data() {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        const QFont menu = QApplication::font("QMenu");
        QFont huge = menu;
        huge.setPixelSize(120);
        QFont hugePoints = menu;
        hugePoints.setPointSize(90);
        QFont spaced = menu;
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 60);
        QFont wordSpaced = menu;
        wordSpaced.setWordSpacing(200);
        QFont stretched = menu;
        stretched.setPixelSize(40);
        stretched.setStretch(QFont::UltraExpanded);
        QFont mono(QStringLiteral("monospace"));
        mono.setPointSize(10);

        QTest::newRow("short name") << menu << QStringLiteral("Quick Access") << 480;
        QTest::newRow("empty") << menu << QString() << 480;
        QTest::newRow("widest letters") << menu << QString(17, u'W') << 480;
        QTest::newRow("long name") << menu << QStringLiteral("Deploy ") + QString(200, u'n') << 480;
        QTest::newRow("narrow width") << menu << QStringLiteral("Quick Access") << 30;
        QTest::newRow("short command") << mono << QStringLiteral("df -h /") << 360;
        QTest::newRow("long command")
            << mono << QStringLiteral("rsync -a ") + QString(80, u'c') << 360;
        QTest::newRow("large pixel font") << huge << QStringLiteral("WWWWWWWW") << 480;
        QTest::newRow("large point font") << hugePoints << QStringLiteral("WWWWWWWW") << 480;
        QTest::newRow("letter spacing") << spaced << QStringLiteral("abcdefghij") << 480;
        QTest::newRow("word spacing") << wordSpaced << QStringLiteral("a b c d e") << 480;
        QTest::newRow("stretched") << stretched << QStringLiteral("WWWWWW") << 480;
        QTest::newRow("not ASCII") << menu << QString(60, QChar(0x6587)) << 480;
        QTest::newRow("control character")
            << menu << QStringLiteral("a") + QChar(0x01) + u'b' << 480;
    }
    void elidedMiddleMatchesTheMeasuredText() {
        QFETCH(QFont, font);
        QFETCH(QString, text);
        QFETCH(int, width);
        QCOMPARE(MenuText::elidedMiddle(text, font, width),
                 QFontMetrics(font).elidedText(text, Qt::ElideMiddle, width));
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
        QCOMPARE(MenuText::shown(title), QString(text).replace(u'\t', u' '));
        QCOMPARE(MenuText::dbusMenuLabel(title), dbusLabel);
    }
};

REGISTER_TEST(MenuTextTest, "menu_text")
#include "tst_menu_text.moc"
