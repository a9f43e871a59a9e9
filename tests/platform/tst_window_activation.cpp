/*
 * Checks how an activation token gets from whoever offers it to the next window brought forward.
 * The token is kept in state shared by the whole process, so an offer is read back by a later
 * take, and a take leaves nothing behind. The cases offer tokens directly, spend one through a
 * window, and send one over a private D-Bus the way a tray host does.
 */
#include "PrivateBus.h"
#include "StatusNotifierWatcher.h"
#include "TestMain.h"

#include "platform/StatusItem.h"
#include "platform/StatusNotifierItem.h"
#include "platform/WindowActivation.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QMenu>
#include <QTest>
#include <QWidget>

class WindowActivationTest : public QObject {
    Q_OBJECT
private slots:
    // The kept token outlives a test function, and this runs after each data row too, so a token
    // left by a failed row cannot reach the next one.
    void cleanup() { WindowActivation::takeToken(); }

    // A token is kept for one activation; what could not be handed to a compositor
    // safely is not kept, and never replaces a good one.
    void tokenIsKeptForOneActivation_data() {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("taken");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("one") << QStringList{"kwin-12"} << "kwin-12";
        QTest::newRow("the later one") << QStringList{"kwin-12", "kwin-13"} << "kwin-13";
        QTest::newRow("empty") << QStringList{QString()} << QString();
        QTest::newRow("blanks") << QStringList{"gnome-shell/Zura Test/7"}
                                << "gnome-shell/Zura Test/7";
        QTest::newRow("not ASCII") << QStringList{"kwin-ü"} << "kwin-ü";
        QTest::newRow("line break") << QStringList{"kwin-12\n"} << QString();
        QTest::newRow("delete") << QStringList{"kwin-\x7f"} << QString();
        // fromUtf8 puts U+FFFD in place of the invalid byte 0xff; a token with that character is
        // refused.
        QTest::newRow("not UTF-8") << QStringList{QString::fromUtf8("kwin-\xff")} << QString();
        QTest::newRow("longest") << QStringList{QString(256, u'x')} << QString(256, u'x');
        // The limit counts UTF-8 bytes, not characters: 255 x and one ü are 256 characters but 257
        // bytes, one more than the row above.
        QTest::newRow("too long") << QStringList{QString(255, u'x') + u'ü'} << QString();
        QTest::newRow("bad after good") << QStringList{"kwin-12", "a\tb"} << "kwin-12";
    }
    void tokenIsKeptForOneActivation() {
        QFETCH(QStringList, offered);
        QFETCH(QString, taken);
        for (const QString &token : offered)
            WindowActivation::offerToken(token);
        QCOMPARE(WindowActivation::takeToken(), taken);
        // The second take shows that the first one emptied the slot.
        QCOMPARE(WindowActivation::takeToken(), QString());
    }

    // Bringing a window forward spends the token, also where no compositor takes it
    // (it would otherwise go to a later, unrelated window).
    void bringingForwardSpendsTheToken() {
        QWidget window;
        window.show();
        WindowActivation::offerToken(QStringLiteral("kwin-20"));
        WindowActivation::bringForward(&window);
        QCOMPARE(WindowActivation::takeToken(), QString());
    }

    // A tray host hands over its token through the item, before the click's action;
    // the next window brought forward gets it.
    void trayHostProvidesAToken() {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.errorString()));
        StatusNotifierWatcher watcher(bus);
        QVERIFY(watcher.start());
        TrayStatusItem::Options options;
        options.bus = bus.connect(QStringLiteral("application"));
        options.xembed = false;
        options.report = [](const QString &) {};
        TrayStatusItem item(options);
        // The item registers through the event loop; the call below is sent once the watcher has
        // seen it.
        QVERIFY(QTest::qWaitFor([&] { return watcher.items().size() == 1; }, 10000));

        QDBusMessage call = QDBusMessage::createMethodCall(
            item.serviceName(), QString::fromLatin1(StatusNotifierItem::objectPath),
            QStringLiteral("org.kde.StatusNotifierItem"),
            QStringLiteral("ProvideXdgActivationToken"));
        call << QStringLiteral("gnome-shell/appindicator/7-TIME5");
        // The item answers from this thread's event loop, so a blocking call would hold up its own
        // reply. The call goes out asynchronously and the loop runs until it is answered.
        QDBusPendingCallWatcher reply(bus.connect(QStringLiteral("host")).asyncCall(call));
        QVERIFY(QTest::qWaitFor([&] { return reply.isFinished(); }, 10000));
        QVERIFY2(!reply.isError(), qPrintable(reply.error().message()));
        QCOMPARE(WindowActivation::takeToken(), QStringLiteral("gnome-shell/appindicator/7-TIME5"));
    }
};

REGISTER_TEST(WindowActivationTest, "window_activation")
#include "tst_window_activation.moc"
