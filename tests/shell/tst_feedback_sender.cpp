/*
 * Checks three steps of sending feedback: reading a reply as accepted or not, turning typed text
 * and a time into a JSON body, and turning down an endpoint that cannot be used. No request leaves
 * the process, since post is called only with endpoints it must reject. The body and time checks
 * share one fixed instant and rely on the time zone set before the first test runs.
 */
#include "TestMain.h"

#include "shell/FeedbackSender.h"

#include <QLocale>
#include <QTest>

#include <cstdlib>
#include <ctime>

// 2024-03-05 14:07:09.75 UTC
constexpr double kSendTime = 731340429.75;

class FeedbackSenderTest : public QObject {
    Q_OBJECT

private slots:
    // The sign in a POSIX TZ value counts hours west of UTC, so "UTC-8" lies eight hours east:
    // 14:07:09 UTC reads 22:07:09 on the same day.
    void initTestCase() {
        // A zone east of UTC without daylight saving, named so no zone files are needed.
        qputenv("TZ", "UTC-8");
        // Makes the C library take up the changed variable; a zone it had read earlier could
        // otherwise stay in force.
        tzset();
    }

    // The default locale belongs to the whole process, and the last row of createTimeInUserLocale
    // leaves zh_CN in it.
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    void acceptance_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("code 0") << QByteArray("{\"code\":0}") << true;
        QTest::newRow("code 0 among others")
            << QByteArray("{\"msg\":\"ok\",\"code\":0,\"data\":{}}") << true;
        // JSON has a single number type, so 0.0 and -0 both equal 0, while 0.5 further down must
        // not be cut to 0.
        QTest::newRow("code 0.0 is the number 0") << QByteArray("{\"code\":0.0}") << true;
        QTest::newRow("code -0") << QByteArray("{\"code\":-0}") << true;
        QTest::newRow("surrounding white space") << QByteArray(" {\"code\":0}\n") << true;
        QTest::newRow("code 1") << QByteArray("{\"code\":1}") << false;
        QTest::newRow("code 0.5") << QByteArray("{\"code\":0.5}") << false;
        // Text, false, null and an array must not be converted to 0 on the way; only a JSON number
        // counts.
        QTest::newRow("code as text") << QByteArray("{\"code\":\"0\"}") << false;
        QTest::newRow("code false") << QByteArray("{\"code\":false}") << false;
        QTest::newRow("code null") << QByteArray("{\"code\":null}") << false;
        QTest::newRow("code in an array") << QByteArray("{\"code\":[0]}") << false;
        QTest::newRow("no code") << QByteArray("{\"status\":0}") << false;
        // The member is looked for in the outermost object alone, so neither a nested object nor
        // an array around it helps.
        QTest::newRow("code nested deeper") << QByteArray("{\"data\":{\"code\":0}}") << false;
        QTest::newRow("array") << QByteArray("[{\"code\":0}]") << false;
        QTest::newRow("bare number") << QByteArray("0") << false;
        QTest::newRow("html") << QByteArray("<html><body>ok</body></html>") << false;
        // The reply has to parse as a whole: a missing brace or text after the object refuses it
        // even though code 0 can be read.
        QTest::newRow("truncated") << QByteArray("{\"code\":0") << false;
        QTest::newRow("trailing garbage") << QByteArray("{\"code\":0} x") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void acceptance() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, accepted);
        QCOMPARE(FeedbackSender::isAccepted(reply), accepted);
    }

    void message_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("trimmed fields")
            << QString(" \t a@b.c \n") << QString("\n  Hello there  \n\n")
            << QByteArray("{\"email\":\"a@b.c\",\"content\":\"Hello there\","
                          "\"createTime\":\"2024-03-05 22:07:09\"}");
        QTest::newRow("empty e-mail is sent empty")
            << QString() << QString("x")
            << QByteArray(
                   "{\"email\":\"\",\"content\":\"x\",\"createTime\":\"2024-03-05 22:07:09\"}");
        // Trimming touches only the ends, so the two blanks before the quoted word stay. The slash
        // goes out as \/ and the two Chinese characters as six plain UTF-8 bytes.
        QTest::newRow("inner lines, quotes, slashes and any e-mail text")
            << QString("not an address") << QString("line 1\n  \"two\" \\ a/b\t\u4f60\u597d")
            << QByteArray("{\"email\":\"not an address\",\"content\":\"line 1\\n  \\\"two\\\" "
                          "\\\\ a\\/b\\t\xe4\xbd\xa0\xe5\xa5\xbd\",\"createTime\":\"2024-03-05 "
                          "22:07:09\"}");
    }

    void message() {
        QFETCH(QString, email);
        QFETCH(QString, content);
        QFETCH(QByteArray, body);
        const auto message = FeedbackMessage::make(email, content, Timestamp{kSendTime});
        // Comparing bytes also fixes the order of the members and shows that the .75 second is
        // dropped, not rounded up to 22:07:10.
        QCOMPARE(FeedbackSender::encode(message), std::optional(body));
    }

    void createTimeInUserLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << QString("en_US");
        QTest::newRow("Chinese") << QString("zh_CN");
    }

    void createTimeInUserLocale() {
        // The pattern is fixed; the time is local, not UTC, and the locale's own
        // 12-hour or date order plays no part.
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
        const auto message = FeedbackMessage::make("", "x", Timestamp{kSendTime});
        QCOMPARE(message.createTime, QStringLiteral("2024-03-05 22:07:09"));
    }

    void unusableEndpointSendsNothing_data() {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("empty (the build default)") << QString();
        // Without a scheme and a host there is nothing to connect to.
        QTest::newRow("relative") << QString("hooks/0123456789abcdef0123456789abcdef");
        QTest::newRow("not a URL") << QString("http://exa mple.com/x");
    }

    void unusableEndpointSendsNothing() {
        QFETCH(QString, endpoint);
        const auto message = FeedbackMessage::make("", "x", Timestamp{kSendTime});
        // A null result means that no sender was created.
        QCOMPARE(FeedbackSender::post({.endpoint = endpoint}, message, {}), nullptr);
    }
};

REGISTER_TEST(FeedbackSenderTest, "feedback_sender")
#include "tst_feedback_sender.moc"
