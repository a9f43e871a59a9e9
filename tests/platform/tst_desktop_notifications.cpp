/*
 * Checks a desktop notification client end to end over real D-Bus, with a private bus and a server
 * object that records the calls it receives. Desk ties the three together: a test drives the
 * client on one side, then reads the record or emits signals on the other. Results arrive through
 * the event loop, so tests wait on a QSignalSpy or poll with the QTRY macros. Tests that expect a
 * signal to be ignored send a genuine click afterwards and look at what came through. Tests
 * without a bus build the client directly on a connection that was never made.
 */
#include "NotificationServer.h"
#include "PrivateBus.h"
#include "TestMain.h"

#include "core/AppIdentity.h"
#include "core/Localization.h"
#include "platform/AppIcon.h"
#include "platform/DesktopNotifications.h"
#include "platform/WindowActivation.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

namespace {

const QString ourId = QStringLiteral("6F1C1E8A-0D3B-4C55-9E0A-2B7D51A6C0F3");
const QString otherId = QStringLiteral("0B9E7E41-57B2-4F0C-8C2E-8D6B3A9F1E22");

// A private bus with our server on it and a client on its own connection.
struct Desk {
    // Declared first so that it is destroyed last: the client goes before the server, and both go
    // before the bus they are connected to.
    PrivateBus bus;
    std::unique_ptr<NotificationServer> server;
    std::unique_ptr<DesktopNotifications> client;

    // A step that fails leaves null pointers instead of reporting: without a valid bus both stay
    // null, and a server that cannot start is dropped again. Callers therefore check ready()
    // before touching either pointer.
    explicit Desk(bool withServer = true) {
        if (!bus.isValid())
            return;
        if (withServer) {
            server = std::make_unique<NotificationServer>(bus);
            if (!server->start())
                server.reset();
        }
        client = std::make_unique<DesktopNotifications>(bus.connect());
    }
    bool ready(bool withServer = true) const { return client && (!withServer || server); }

    // Posts and waits until the client has the server's answer; the server's id.
    std::optional<uint> post(const QString &identifier, const QString &title = "T",
                             const QString &body = "B", bool sound = false) {
        QSignalSpy finished(client.get(), &DesktopNotifications::postFinished);
        // Compared as a difference, since a test may post several times on one desk: with 2 calls
        // recorded before, exactly 3 must be there afterwards.
        const qsizetype before = server->calls().size();
        client->post(identifier, title, body, sound);
        // The second argument of postFinished is the success flag. A timeout, a refused post, or
        // any number of new calls other than one gives an empty result, which callers check with
        // QVERIFY before using the id.
        if (!finished.wait(5000) || !finished.first().at(1).toBool() ||
            server->calls().size() != before + 1)
            return std::nullopt;
        return server->calls().constLast().id;
    }
};

// Sends ActionInvoked from a connection that is not the server's, then waits
// until the bus has routed it.
void spoofActionInvoked(PrivateBus &bus, uint id) {
    // A connection of its own gives the signal a sender other than the server, although path,
    // interface and member are those the client listens for.
    QDBusConnection other = bus.connect(QStringLiteral("other-application"));
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(DesktopNotifications::objectPath),
        QString::fromLatin1(DesktopNotifications::serviceName), QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    other.send(signal);
    // The bus handles one connection's messages in order, so once this blocking Ping is answered
    // the signal sent before it has been routed. Without the round trip, a later click from the
    // server could overtake it and the test would pass without having tried anything.
    other.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
}

enum class Service { markup, plain, failing, none, noBus, leftAfterAuthorization };

} // namespace

// QTest stores column values in QVariant, so addColumn and QFETCH need the type declared. The
// macro specialises a Qt template and must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Service)

class DesktopNotificationsTest : public QObject {
    Q_OBJECT

private slots:
    void authorization_data() {
        QTest::addColumn<Service>("service");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<QStringList>("capabilities");
        QTest::newRow("server with body markup")
            << Service::markup << true << NotificationServer::markupCapabilities();
        QTest::newRow("server without body markup")
            << Service::plain << true << NotificationServer::plainCapabilities();
        QTest::newRow("server answers with an error") << Service::failing << false << QStringList();
        QTest::newRow("nobody owns the name") << Service::none << false << QStringList();
        QTest::newRow("no bus at all") << Service::noBus << false << QStringList();
    }

    void authorization() {
        QFETCH(Service, service);
        QFETCH(bool, authorized);
        QFETCH(QStringList, capabilities);

        std::unique_ptr<Desk> desk;
        std::unique_ptr<DesktopNotifications> unconnected;
        DesktopNotifications *client = nullptr;
        if (service == Service::noBus) {
            unconnected = std::make_unique<DesktopNotifications>(QDBusConnection::connectToBus(
                QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus")));
            client = unconnected.get();
        } else {
            const bool withServer = service != Service::none;
            desk = std::make_unique<Desk>(withServer);
            QVERIFY2(desk->ready(withServer), qPrintable(desk->bus.errorString()));
            if (service == Service::plain)
                desk->server->setCapabilities(NotificationServer::plainCapabilities());
            if (service == Service::failing)
                desk->server->setFailing(true);
            client = desk->client.get();
        }

        int answers = 0;
        bool answer = !authorized;
        client->requestAuthorization([&](bool ok) {
            ++answers;
            answer = ok;
        });
        QCOMPARE(answers, 0); // never answered from within the call
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 3000);
        QCOMPARE(answer, authorized);
        QCOMPARE(client->isAuthorized(), authorized);
        QCOMPARE(client->capabilities(), capabilities);
        QTest::qWait(20);
        QCOMPARE(answers, 1);
        // Qt keeps connections by name. Releasing this one lets withoutServiceNothingIsPosted open
        // no-bus again instead of getting the old one back.
        if (service == Service::noBus)
            QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    }

    void serverLeavingRevokesAuthorization() {
        Desk desk;
        QVERIFY2(desk.ready(), qPrintable(desk.bus.errorString()));
        bool answered = false;
        desk.client->requestAuthorization([&](bool) { answered = true; });
        QTRY_VERIFY(answered);
        QVERIFY(desk.client->isAuthorized());
        // No new request follows, so the client has to notice by itself that the name lost its
        // owner.
        desk.server->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!desk.client->isAuthorized(), 3000);
    }

    void postArrivesAsSent_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QVariantMap>("hints");
        // The hints column holds just the part that depends on sound: true asks for a named sound,
        // false sends suppress-sound. The trailing blank in this body must survive the trip.
        QTest::newRow("failure plays the warning sound")
            << QString::fromUtf8("\u274C Backup failed") << "rsync: connection refused " << true
            << QVariantMap{{"sound-name", "dialog-warning"}};
        QTest::newRow("success stays silent")
            << "Backup completed"
            << "done" << false << QVariantMap{{"suppress-sound", true}};
        QTest::newRow("no body") << QString::fromUtf8("\u274C X failed") << "" << true
                                 << QVariantMap{{"sound-name", "dialog-warning"}};
        QTest::newRow("title is not a format")
            << "100% %@ done"
            << "%d %s" << false << QVariantMap{{"suppress-sound", true}};
    }

    void postArrivesAsSent() {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, sound);
        QFETCH(QVariantMap, hints);
        Desk desk;
        QVERIFY2(desk.ready(), qPrintable(desk.bus.errorString()));

        QSignalSpy finished(desk.client.get(), &DesktopNotifications::postFinished);
        desk.client->post(ourId, title, body, sound);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first(), (QVariantList{ourId, true}));

        QCOMPARE(desk.server->calls().size(), 1);
        const NotifyCall call = desk.server->calls().constFirst();
        QCOMPARE(call.appName, AppIdentity::displayName());
        // Zero asks the server for a new notification rather than the replacement of an earlier
        // one.
        QCOMPARE(call.replacesId, 0u);
        // The application's icon and its desktop entry, so the desktop shows whose it is.
        QVERIFY(!call.appIcon.isEmpty());
        QCOMPARE(call.appIcon, AppIcon::notificationIcon());
        // Added here because it is the same in every row. The whole map is compared below, so one
        // hint too many fails as well as one missing.
        hints.insert(QStringLiteral("desktop-entry"), AppIdentity::bundleIdentifier());
        QCOMPARE(call.summary, title);
        QCOMPARE(call.body, body);
        // Actions are pairs of key and label. The key default stands for a click on the
        // notification itself, which the click tests rely on.
        QCOMPARE(call.actions, (QStringList{"default", L("settings.tab.history")}));
        QCOMPARE(call.hints, hints);
        QCOMPARE(call.expireTimeout, -1);
    }

    void markupIsEscapedOnlyWhereServerReadsIt_data() {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        const QString output = "<b>bold</b> & <a href=\"file:///etc\">link</a> > <img src=x>";
        // Only ampersands and angle brackets become entities, quotes stay. The ampersands of the
        // new entities are not escaped a second time.
        QTest::newRow("server reads body markup")
            << true
            << "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href=\"file:///etc\"&gt;link&lt;/a&gt; &gt; "
               "&lt;img src=x&gt;";
        QTest::newRow("server shows plain text") << false << output;
    }

    // The capabilities are asked for again with every post: each row first
    // authorizes against the opposite kind of server.
    void markupIsEscapedOnlyWhereServerReadsIt() {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        Desk desk;
        QVERIFY2(desk.ready(), qPrintable(desk.bus.errorString()));
        // With markup true this first sets the plain list, so a client that kept the capabilities
        // from its authorization would send the body unescaped and fail.
        desk.server->setCapabilities(markup ? NotificationServer::plainCapabilities()
                                            : NotificationServer::markupCapabilities());
        bool answered = false;
        desk.client->requestAuthorization([&](bool) { answered = true; });
        QTRY_VERIFY(answered);
        desk.server->setCapabilities(markup ? NotificationServer::markupCapabilities()
                                            : NotificationServer::plainCapabilities());

        const QString output = "<b>bold</b> & <a href=\"file:///etc\">link</a> > <img src=x>";
        const QString title = "A & <B> failed";
        QVERIFY(desk.post(ourId, title, output, true));
        QCOMPARE(desk.server->calls().constFirst().body, body);
        QCOMPARE(desk.server->calls().constFirst().summary, title); // summaries are never markup
    }

    void bodyFitsTheBus() {
        Desk desk;
        QVERIFY2(desk.ready(), qPrintable(desk.bus.errorString()));
        // A D-Bus string cannot carry a null character. It is dropped and the text after it kept,
        // so the body is neither rejected nor cut at that point.
        QString nul = QStringLiteral("before");
        nul += QChar(u'\0');
        nul += QStringLiteral("after");
        QVERIFY(desk.post(ourId, "T", nul));
        QCOMPARE(desk.server->calls().constLast().body, QStringLiteral("beforeafter"));

        // A body is cut after 4096 UTF-16 units, never inside a character outside the
        // basic plane.
        const QString face = QString::fromUtf8("\U0001F600");
        // The emoji is a surrogate pair in units 4095 and 4096, with about a million more units
        // behind it. Next to the ellipsis there would be room for one more unit, but that would be
        // half the pair, so the result stops at 4094 letters plus the ellipsis, 4095 units in all.
        const QString huge = QString(4094, u'x') + face + QString(1 << 20, u'y');
        QVERIFY(desk.post(ourId, "T", huge));
        const QString sent = desk.server->calls().constLast().body;
        QCOMPARE(sent, QString(4094, u'x') + QChar(0x2026));

        // Exactly at the limit nothing is cut and no ellipsis is added.
        const QString exact(4096, u'z');
        QVERIFY(desk.post(ourId, "T", exact));
        QCOMPARE(desk.server->calls().constLast().body, exact);
    }

    void clickOnOurNotificationActivates() {
        Desk desk;
        QVERIFY2(desk.ready(), qPrintable(desk.bus.errorString()));
        const auto first = desk.post(ourId);
        const auto second = desk.post(otherId);
        QVERIFY(first && second);
        QVERIFY(*first != *second);

        QSignalSpy activated(desk.client.get(), &DesktopNotifications::activated);
        // The clicks come in the opposite order to the posts, so a client that merely remembered
        // the latest identifier, or handed them out in turn, would report the wrong one.
        desk.server->invokeAction(*second);
        QVERIFY(activated.wait(5000));
        desk.server->invokeAction(*first);
        QTRY_COMPARE(activated.size(), 2);
        QCOMPARE(activated.at(0).at(0).toString(), otherId);
        QCOMPARE(activated.at(1).at(0).toString(), ourId);

        // A notification the server keeps after a click can be clicked again.
        desk.server->invokeAction(*first);
        QTRY_COMPARE(activated.size(), 3);
        QCOMPARE(activated.at(2).at(0).toString(), ourId);
    }

    // The token a click gives goes to the window it opens; another client's is not ours.
    void clickTokenIsOfferedForOursOnly() {
        Desk desk;
        QVERIFY2(desk.ready(), qPrintable(desk.bus.errorString()));
        const auto ours = desk.post(ourId);
        QVERIFY(ours);
        WindowActivation::takeToken();
        QSignalSpy activated(desk.client.get(), &DesktopNotifications::activated);
        desk.server->sendActivationToken(*ours + 50, QStringLiteral("not-for-us"));
        desk.server->sendActivationToken(*ours, QStringLiteral("token-for-us"));
        desk.server->invokeAction(*ours);
        QVERIFY(activated.wait(5000));
        QCOMPARE(WindowActivation::takeToken(), QStringLiteral("token-for-us"));
    }

    // A server may keep every notification for ever: only the most recent posts are
    // remembered with their identifiers, and a click on an older one still comes
    // through, with none.
    void onlyTheMostRecentPostsAreRemembered() {
        Desk desk;
        QVERIFY2(desk.ready(), qPrintable(desk.bus.errorString()));
        // Two posts more than are remembered: numbers 0 and 1 have dropped out and 2 is the oldest
        // still known.
        const int count = DesktopNotifications::maxRememberedPosts + 2;
        QList<uint> ids;
        for (int i = 0; i < count; ++i) {
            const auto id = desk.post(QString::number(i));
            QVERIFY(id);
            ids << *id;
        }
        const auto idOf = [&](int i) { return ids.at(i); };

        QSignalSpy activated(desk.client.get(), &DesktopNotifications::activated);
        for (int i : {count - 1, 2, 1, 0})
            desk.server->invokeAction(idOf(i));
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 4, 5000);
        QStringList identifiers;
        for (const QList<QVariant> &click : std::as_const(activated))
            identifiers << click.first().toString();
        QCOMPARE(identifiers, (QStringList{QString::number(count - 1), "2", "", ""}));

        // Still only ours: another connection cannot click a forgotten one, nor does
        // a number the server never gave us come through.
        activated.clear();
        // Forgetting the identifier must not loosen the check of who sent the signal or of which
        // ids were handed out. The genuine click at the end marks the point by which the first two
        // would have arrived.
        spoofActionInvoked(desk.bus, idOf(0));
        desk.server->invokeAction(idOf(count - 1) + 100);
        desk.server->invokeAction(idOf(count - 1));
        QVERIFY(activated.wait(5000));
        QTest::qWait(20);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toString(), QString::number(count - 1));
    }

    void clicksNotOnOursAreIgnored_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("another application's id") << "foreign id";
        QTest::newRow("a button, not the notification") << "other action";
        QTest::newRow("after the server closed it") << "closed";
        QTest::newRow("after we closed it") << "close request";
        QTest::newRow("signal from a connection that is not the server") << "spoofed";
        QTest::newRow("a restarted server handing out the same id") << "restarted";
    }

    // Each row ends with a click on a second notification of ours, which arrives
    // after the event under test: only that click may come through.
    void clicksNotOnOursAreIgnored() {
        QFETCH(QString, event);
        Desk desk;
        QVERIFY2(desk.ready(), qPrintable(desk.bus.errorString()));
        const auto target = desk.post(ourId);
        QVERIFY(target);
        QSignalSpy activated(desk.client.get(), &DesktopNotifications::activated);

        if (event == "foreign id") {
            desk.server->invokeAction(*target + 100);
        } else if (event == "other action") {
            // Only the key default counts as a click on the notification; another key, or an empty
            // one, must do nothing.
            desk.server->invokeAction(*target, "reply");
            desk.server->invokeAction(*target, "");
        } else if (event == "closed") {
            desk.server->closeNotification(*target, 1);
            desk.server->invokeAction(*target);
        } else if (event == "close request") {
            // The request comes from a third connection, so the client learns of the closing only
            // through the server. Waiting for closeRequests() makes sure that the server has
            // received it before the click goes out.
            QDBusMessage close = QDBusMessage::createMethodCall(
                DesktopNotifications::serviceName, DesktopNotifications::objectPath,
                DesktopNotifications::serviceName, "CloseNotification");
            close << *target;
            desk.bus.connect("closer").asyncCall(close);
            QTRY_COMPARE(desk.server->closeRequests(), QList<uint>{*target});
            desk.server->invokeAction(*target);
        } else if (event == "spoofed") {
            spoofActionInvoked(desk.bus, *target);
        } else if (event == "restarted") {
            // The new server is made to hand out the old one's number. If target was 1, the
            // foreign notification is meant to get 1 as well, and a client that kept its table
            // across the change of owner would take the click for its own.
            desk.server->stop();
            desk.server = std::make_unique<NotificationServer>(desk.bus);
            QVERIFY(desk.server->start());
            desk.server->setNextId(*target);
            // Another application's notification takes the number ours had.
            desk.server->Notify("other", 0, "", "theirs", "", {"default", ""}, {}, -1);
            desk.server->invokeAction(*target);
        }

        // Posting also waits for the client to process the server's reply, and the click on it is
        // sent last. Whatever the event caused has had its chance by then, and the short wait
        // below catches a straggler.
        const auto control = desk.post(otherId);
        QVERIFY(control);
        desk.server->invokeAction(*control);
        QVERIFY(activated.wait(5000));
        QTest::qWait(20);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toString(), otherId);
    }

    void withoutServiceNothingIsPosted_data() {
        QTest::addColumn<Service>("service");
        QTest::newRow("nobody owns the name") << Service::none;
        QTest::newRow("server answers with errors") << Service::failing;
        QTest::newRow("server left after authorization") << Service::leftAfterAuthorization;
        QTest::newRow("no bus at all") << Service::noBus;
    }

    void withoutServiceNothingIsPosted() {
        QFETCH(Service, service);
        std::unique_ptr<Desk> desk;
        std::unique_ptr<DesktopNotifications> unconnected;
        DesktopNotifications *client = nullptr;
        if (service == Service::noBus) {
            unconnected = std::make_unique<DesktopNotifications>(QDBusConnection::connectToBus(
                QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus")));
            client = unconnected.get();
        } else {
            // The desk starts with a server even for the none row and then stops it: the object
            // stays alive, so its record of calls can be checked at the end.
            desk = std::make_unique<Desk>();
            QVERIFY2(desk->ready(), qPrintable(desk->bus.errorString()));
            client = desk->client.get();
            if (service == Service::none) {
                desk->server->stop();
            } else if (service == Service::failing) {
                desk->server->setFailing(true);
            } else {
                bool answered = false;
                client->requestAuthorization([&](bool) { answered = true; });
                QTRY_VERIFY(answered);
                QVERIFY(client->isAuthorized());
                // The post goes out right after stop(), with no wait for the client to learn of
                // it: a stale authorization must not turn the failure into a success.
                desk->server->stop();
            }
        }

        QSignalSpy finished(client, &DesktopNotifications::postFinished);
        client->post(ourId, "T", "B", true);
        QCOMPARE(finished.size(), 0); // nothing waits inside post()
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 3000);
        QCOMPARE(finished.first(), (QVariantList{ourId, false}));
        QVERIFY(!client->isAuthorized());
        if (desk)
            QVERIFY(desk->server->calls().isEmpty());
        // The client goes before its connection is released by name; the raw pointer dangles from
        // here on and is not used again.
        unconnected.reset();
        if (service == Service::noBus)
            QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    }
};

REGISTER_TEST(DesktopNotificationsTest, "desktop_notifications")
#include "tst_desktop_notifications.moc"
