#include "TestMain.h"

#include "platform/TerminationSignals.h"

#include <QTest>

#include <csignal>

// A signal that ends a session's programs reaches the event loop as a quit request,
// in a later turn, never inside the handler.
class TerminationSignalsTest : public QObject {
    Q_OBJECT
private slots:
    void signalsAskTheLoopToQuit() {
        int first = 0;
        int second = 0;
        TerminationSignals::onTermination([&] { ++first; });
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            const int before = first;
            QVERIFY(::raise(signal) == 0);
            QCOMPARE(first, before); // the handler itself runs nothing
            QTRY_COMPARE(first, before + 1);
        }
        // Installing again replaces the action, not the handlers.
        TerminationSignals::onTermination([&] { ++second; });
        QVERIFY(::raise(SIGTERM) == 0);
        QTRY_COMPARE(second, 1);
        QCOMPARE(first, 3);
        TerminationSignals::onTermination({});
    }
};

REGISTER_TEST(TerminationSignalsTest, "termination_signals")
#include "tst_termination_signals.moc"
