#include "TestMain.h"

#include "core/Timestamp.h"

#include <QTest>

class TimestampTest : public QObject {
    Q_OBJECT

private slots:
    // Times become milliseconds to the nearest one, not the one below.
    void timesRoundToTheMillisecond_data() {
        QTest::addColumn<double>("seconds"); // since 2001
        QTest::addColumn<qint64>("msSince2001");
        QTest::newRow("up to the next second") << 1.9996 << qint64(2000);
        QTest::newRow("down") << 1.0004 << qint64(1000);
        QTest::newRow("before 2001, up") << -1.9996 << qint64(-2000);
        QTest::newRow("before 2001, down") << -0.0004 << qint64(0);
        QTest::newRow("exact") << 724123456.789 << qint64(724123456789);
    }
    void timesRoundToTheMillisecond() {
        QFETCH(double, seconds);
        QFETCH(qint64, msSince2001);
        const qint64 offset = qint64(Timestamp::unixOffset) * 1000;
        QCOMPARE(Timestamp{seconds}.toDateTime().toMSecsSinceEpoch() - offset, msSince2001);
        QCOMPARE(Timestamp{seconds}.toDateTime().timeSpec(), Qt::UTC);
    }
};

REGISTER_TEST(TimestampTest, "timestamp")
#include "tst_timestamp.moc"
