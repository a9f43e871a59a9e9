/*
 * Drives the feedback form through its child widgets and checks what reaches a loopback HTTP
 * server, what the form shows and which e-mail address stays in the preferences. Each test
 * function, and each row of a data-driven one, gets a fresh server and no stored address. A
 * typical path is to fill the two fields, press Send, wait for the request or the result, then
 * read the preference back. The preferences, the language and the senders under the application
 * object are shared by the whole process, so init() and cleanup() bring them back to a known
 * state. Where the sending state itself matters, the server holds its reply until the test
 * releases it.
 */
#include "LoopbackHttpServer.h"
#include "TestMain.h"

#include "core/Localization.h"
#include "core/Preferences.h"
#include "platform/WidgetKit.h"
#include "shell/FeedbackView.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The tests read and write this key directly, so it must stay the one the view itself uses; init()
// removes it before each test.
const QString kEmailKey = QStringLiteral("feedback.email");

// An empty optional means that no address is stored, which the tests tell apart from a stored
// empty string.
std::optional<QString> storedEmail() {
    return Preferences::shared().string(kEmailKey);
}

// Children are found by object name, so the names "email", "content", "send", "cancel", "close",
// "result" and the label names are a contract with the view. A name that is not found gives a null
// pointer, and the tests use the result unchecked.
QLineEdit *emailField(QWidget *view) {
    return view->findChild<QLineEdit *>("email");
}
QPlainTextEdit *contentField(QWidget *view) {
    return view->findChild<QPlainTextEdit *>("content");
}
QPushButton *button(QWidget *view, const char *name) {
    return view->findChild<QPushButton *>(name);
}
// Every post has its sender until the reply is handled.
qsizetype postsUnderWay() {
    // The search covers descendants of the application object, not of a view. A sender is
    // therefore counted even after its view has been deleted, which closingWhileSending() relies
    // on.
    return qApp->findChildren<FeedbackSender *>().size();
}
QString labelText(QWidget *view, const char *name) {
    return view->findChild<QLabel *>(name)->text();
}

// The view inside a window of its own, as the application hosts it.
struct HostWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Not owned here: adding it to the window's layout makes the window its parent, so it dies
    // with the window.
    FeedbackView *view;

    explicit HostWindow(const FeedbackSender::Settings &settings)
        : view(new FeedbackView(settings)) {
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
    }
    // Focus and key tests need an active window, so the result has to be checked before any focus
    // is set or key is sent.
    bool showActive() {
        window->show();
        QApplication::setActiveWindow(window.get());
        return QTest::qWaitForWindowActive(window.get());
    }
};

} // namespace

// Qt Test runs init() before and cleanup() after each test function and each data row, also when
// the test in between has failed. A test can therefore stop at a failed check without leaving its
// server or language to the next one.
class FeedbackViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackHttpServer> m_server;

    // The address is taken from the running server, so this works only after init(). The default
    // of 10 seconds is longer than the 5 seconds a QTRY check waits by default, so a held reply
    // does not turn into a timeout under a test that does not ask for one.
    FeedbackSender::Settings settings(int timeoutMs = 10000) const {
        return {.endpoint = m_server->url("/hook").toString(), .timeoutMs = timeoutMs};
    }

    // Sets both fields at once, replacing an address the form was prefilled with. No key events
    // are involved; keys() covers real typing.
    static void type(FeedbackView &view, const QString &email, const QString &content) {
        emailField(&view)->setText(email);
        contentField(&view)->setPlainText(content);
    }

private slots:
    void init() {
        // The preference store outlives a single test. Without this, an address accepted in one
        // row would prefill the form of the next and spoil the checks that nothing is stored.
        Preferences::shared().remove(kEmailKey);
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->start());
    }

    void cleanup() {
        m_server.reset();
        // The language is shared by the process and most expected texts are English, so it is put
        // back here even when a test fails between its two switches.
        LocalizationManager::shared().setLanguage(Language::english);
        // Senders finish on their own; none may outlive its reply.
        QTRY_COMPARE(postsUnderWay(), 0);
    }

    // Only the content decides: an address alone does not enable Send, a missing address does not
    // block it, and content made of spaces, tabs and line breaks counts as empty.
    void sendEnabling_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("nothing typed") << QString() << QString() << false;
        QTest::newRow("only e-mail") << QString("a@b.c") << QString() << false;
        QTest::newRow("spaces and line breaks") << QString("a@b.c") << QString(" \n\t \n") << false;
        QTest::newRow("text") << QString() << QString("x") << true;
        QTest::newRow("text among spaces") << QString() << QString("\n  hi  ") << true;
    }

    // Each field is named by the label above it, in the current language.
    void fieldsAreNamedByTheirLabels() {
        FeedbackView view(settings());
        // Asks the accessibility interface, which is what a screen reader is given, not the label
        // widget beside the field.
        auto name = [&](const char *field) {
            return QAccessible::queryAccessibleInterface(view.findChild<QWidget *>(field))
                ->text(QAccessible::Name);
        };
        QCOMPARE(name("email"), QString("Email (optional)"));
        QCOMPARE(name("content"), QString("Feedback"));
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        // Compared without waiting, so the accessible name has to follow the language as soon as
        // setLanguage() returns.
        QCOMPARE(name("email"), L("feedback.email"));
        QCOMPARE(name("content"), L("feedback.content"));
        LocalizationManager::shared().setLanguage(Language::english);
    }

    // The feedback text's outline is its only frame: it shows the focus ring while the
    // text has the focus, and the text stays where it was.
    void contentShowsFocus() {
        HostWindow host(settings());
        QVERIFY(host.showActive());
        QLineEdit *email = emailField(host.view);
        QPlainTextEdit *content = contentField(host.view);
        const QColor window = content->palette().color(QPalette::Window);
        // Measures how clearly the left outline stands out: the better contrast of the two
        // leftmost pixels at half height against the window colour. It starts at 1.0, the ratio of
        // two equal colours, so an invisible outline gives 1.0. Each call grabs the widget again
        // and so sees the current focus state.
        auto edge = [&] {
            const QImage image = content->grab().toImage();
            double best = 1.0;
            for (int x = 0; x < 2; ++x)
                best = std::max(best, WidgetKit::contrastRatio(
                                          image.pixelColor(x, image.height() / 2), window));
            return best;
        };
        email->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(email->hasFocus());
        QVERIFY2(edge() < 3.0, qPrintable(QString::number(edge())));
        // Taken before the focus moves. An outline that took more room when focused would shift or
        // shrink the viewport, and the comparison at the end would show it.
        const QRect viewport = content->viewport()->geometry();
        // A real Tab press, so this also checks that the content field follows the e-mail field in
        // the tab order.
        QTest::keyClick(email, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), content);
        QVERIFY2(edge() >= 3.0, qPrintable(QString::number(edge())));
        QCOMPARE(content->viewport()->geometry(), viewport);
    }

    void sendEnabling() {
        QFETCH(QString, email);
        QFETCH(QString, content);
        QFETCH(bool, enabled);
        FeedbackView view(settings());
        type(view, email, content);
        QCOMPARE(button(&view, "send")->isEnabled(), enabled);
        QCOMPARE(view.canSend(), enabled);
        // click() does nothing on a disabled button, so the rows that expect false also prove that
        // no sender is made and no result appears.
        button(&view, "send")->click();
        if (enabled) {
            QTRY_COMPARE(m_server->requests().size(), 1);
        } else {
            QCOMPARE(postsUnderWay(), 0);
            QVERIFY(!view.isSending() && !view.sendResult());
        }
    }

    void sendingDisablesSendOnly() {
        m_server->respond(200, "{\"code\":0}");
        // With the reply held back, the form stays in its sending state for as long as the checks
        // below need. The mode is set before the click so that the request cannot be answered
        // early.
        m_server->setMode(LoopbackHttpServer::Mode::hold);
        FeedbackView view(settings());
        type(view, "", "hello");
        QPushButton *send = button(&view, "send");
        send->click();
        QVERIFY(view.isSending());
        QVERIFY(!send->isEnabled());
        QCOMPARE(send->text(), QStringLiteral("Sending..."));
        QVERIFY(!send->icon().isNull()); // the spinner
        QVERIFY(button(&view, "cancel")->isEnabled());
        QVERIFY(emailField(&view)->isEnabled() && !emailField(&view)->isReadOnly());
        QVERIFY(contentField(&view)->isEnabled() && !contentField(&view)->isReadOnly());
        // A second press while sending does nothing.
        send->click();
        QCOMPARE(postsUnderWay(), 1);
        // Waits until the request has reached the server, so that release() has something to let
        // go.
        QTRY_COMPARE(m_server->heldCount(), 1);

        m_server->release();
        QTRY_COMPARE(view.sendResult(), std::optional(true));
        // Counted after the reply, so a request from the second press would show here too.
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(!view.isSending());
    }

    void request() {
        FeedbackView view(settings());
        type(view, "  me@example.com ", " Great app \n");
        button(&view, "send")->click();
        QTRY_COMPARE(m_server->requests().size(), 1);
        const auto &request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/hook"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));

        // Exactly three string members; the time is local now.
        const QByteArray prefix = "{\"email\":\"me@example.com\",\"content\":\"Great app\","
                                  "\"createTime\":\"";
        QVERIFY2(request.body.startsWith(prefix), request.body.constData());
        QVERIFY2(request.body.endsWith("\"}"), request.body.constData());
        // The time pattern is 19 characters long: 10 for the date, 1 space and 8 for the time.
        const QByteArray time = request.body.mid(prefix.size(), 19);
        // The last 2 characters are the closing quote and brace. Together with the prefix and the
        // ending, this exact size leaves no room for another member.
        QCOMPARE(request.body.size(), prefix.size() + 19 + 2);
        const QDateTime sent =
            QDateTime::fromString(QString::fromLatin1(time), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(sent.isValid(), time.constData());
        // The text has no time zone and is parsed as local time, so a UTC stamp would be hours off
        // wherever the zone is not UTC. Five seconds either way allow for a slow run.
        QVERIFY(qAbs(sent.secsTo(QDateTime::currentDateTime())) <= 5);
    }

    // The body decides, not the HTTP status: the number 0 as "code" is accepted even with status
    // 500 or 404. The text "0", another number, a body that is not JSON, an empty body, a dropped
    // connection and a timeout all count as failure.
    void replies_data() {
        QTest::addColumn<int>("mode"); // LoopbackHttpServer::Mode
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        const int respond = int(LoopbackHttpServer::Mode::respond);
        QTest::newRow("code 0") << respond << 200 << QByteArray("{\"code\":0}") << true;
        QTest::newRow("code 0 with status 500")
            << respond << 500 << QByteArray("{\"code\":0}") << true;
        QTest::newRow("code 0 with status 404")
            << respond << 404 << QByteArray("{\"code\":0,\"msg\":\"x\"}") << true;
        QTest::newRow("code 1") << respond << 200 << QByteArray("{\"code\":1}") << false;
        QTest::newRow("code as text") << respond << 200 << QByteArray("{\"code\":\"0\"}") << false;
        QTest::newRow("html page")
            << respond << 200 << QByteArray("<!doctype html><p>Thanks</p>") << false;
        QTest::newRow("garbage") << respond << 200 << QByteArray("\x01\xff{code:0") << false;
        QTest::newRow("empty body") << respond << 200 << QByteArray() << false;
        QTest::newRow("connection closed")
            << int(LoopbackHttpServer::Mode::close) << 0 << QByteArray() << false;
        QTest::newRow("no answer in time")
            << int(LoopbackHttpServer::Mode::hold) << 0 << QByteArray() << false;
    }

    void replies() {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        m_server->respond(status, body);
        m_server->setMode(LoopbackHttpServer::Mode(mode));
        // Short enough for the row without an answer to fail well inside the wait below; the rows
        // with an answer must get it within the same 300 ms.
        FeedbackView view(settings(/*timeoutMs=*/300));
        type(view, "a@b.c", "hello");
        button(&view, "send")->click();
        QTRY_VERIFY(view.sendResult().has_value());
        // Only a lower bound, so a request that is repeated after a dropped connection does not
        // fail the row.
        QVERIFY(m_server->requests().size() >= 1);

        QCOMPARE(*view.sendResult(), accepted);
        QVERIFY(!view.isSending());
        // The view is never shown here, so isVisible() would be false for each child.
        // isVisibleTo() tells whether the child would appear if the view did.
        QVERIFY(!button(&view, "send")->isVisibleTo(&view));
        QVERIFY(button(&view, "close")->isVisibleTo(&view));
        QCOMPARE(labelText(&view, "result"),
                 accepted ? QStringLiteral("Thank you for your feedback!")
                          : QStringLiteral("Failed to send. Please try again."));
        // init() left nothing stored, so a refused row must still find no value at all, not an
        // empty one.
        QCOMPARE(storedEmail(), accepted ? std::optional<QString>("a@b.c") : std::nullopt);
    }

    void noEndpointFailsAtOnce() {
        FeedbackView view(FeedbackSender::Settings{});
        type(view, "a@b.c", "hello");
        button(&view, "send")->click();
        // Checked right after the click without running the event loop: without an endpoint, the
        // failure has to be set before click() returns.
        QCOMPARE(view.sendResult(), std::optional(false));
        QVERIFY(!view.isSending());
        QCOMPARE(labelText(&view, "result"), QStringLiteral("Failed to send. Please try again."));
        QCOMPARE(storedEmail(), std::nullopt);
        // The build's own default is empty as well.
        QVERIFY(FeedbackSender::Settings::fromBuild().endpoint.isEmpty());
    }

    // An invalid variant means that no address is stored. For the edit, a null string means that
    // the field is left alone, while QString("") is empty but not null and clears it.
    void emailPreference_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: none stored
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("editedWhileSending"); // null: not edited
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("trimmed address stored")
            << QVariant() << QString("  new@x.y \t") << QString() << QVariant("new@x.y");
        QTest::newRow("replaces the stored one")
            << QVariant("old@x.y") << QString("new@x.y") << QString() << QVariant("new@x.y");
        QTest::newRow("empty keeps the stored one")
            << QVariant("old@x.y") << QString("") << QString() << QVariant("old@x.y");
        QTest::newRow("blank keeps the stored one")
            << QVariant("old@x.y") << QString("   ") << QString() << QVariant("old@x.y");
        QTest::newRow("empty stores nothing")
            << QVariant() << QString("") << QString() << QVariant();
        QTest::newRow("the field at reply time counts")
            << QVariant() << QString("first@x.y") << QString(" later@x.y ")
            << QVariant("later@x.y");
        QTest::newRow("cleared while sending")
            << QVariant("old@x.y") << QString("first@x.y") << QString("") << QVariant("old@x.y");
    }

    void emailPreference() {
        QFETCH(QVariant, stored);
        QFETCH(QString, typed);
        QFETCH(QString, editedWhileSending);
        QFETCH(QVariant, expected);
        // Must come before the view is made, because the form is expected to show the stored
        // address from the start.
        if (stored.isValid())
            Preferences::shared().set(kEmailKey, stored);
        m_server->respond(200, "{\"code\":0}");
        m_server->setMode(LoopbackHttpServer::Mode::hold);

        {
            FeedbackView view(settings());
            // The form starts from the stored address.
            QCOMPARE(emailField(&view)->text(), stored.toString());
            type(view, typed, "hello");
            button(&view, "send")->click();
            QTRY_COMPARE(m_server->heldCount(), 1);
            // Nothing is stored before the endpoint has accepted.
            QCOMPARE(Preferences::shared().string(kEmailKey),
                     stored.isValid() ? std::optional(stored.toString()) : std::nullopt);
            if (!editedWhileSending.isNull())
                emailField(&view)->setText(editedWhileSending);
            m_server->release();
            QTRY_COMPARE(view.sendResult(), std::optional(true));
            QCOMPARE(storedEmail(),
                     expected.isValid() ? std::optional(expected.toString()) : std::nullopt);
        }

        // A new form shows what the last one left: the stored address returns, while the feedback
        // text does not carry over.
        FeedbackView next(settings());
        QCOMPARE(emailField(&next)->text(), expected.toString());
        QVERIFY(contentField(&next)->toPlainText().isEmpty());
    }

    void failureStoresNothing() {
        // With an old address in place, the final check catches both a refused address that
        // overwrites it and a failure that erases it.
        Preferences::shared().set(kEmailKey, "old@x.y");
        m_server->respond(200, "{\"code\":1}");
        FeedbackView view(settings());
        type(view, "new@x.y", "hello");
        button(&view, "send")->click();
        QTRY_COMPARE(view.sendResult(), std::optional(false));
        QCOMPARE(storedEmail(), std::optional<QString>("old@x.y"));
    }

    void closingWhileSending_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("accepted") << QByteArray("{\"code\":0}") << QVariant("a@b.c");
        QTest::newRow("refused") << QByteArray("{\"code\":1}") << QVariant();
    }

    void closingWhileSending() {
        // The post outlives its window: an accepted reply still stores the address.
        QFETCH(QByteArray, reply);
        QFETCH(QVariant, expected);
        m_server->respond(200, reply);
        m_server->setMode(LoopbackHttpServer::Mode::hold);
        // On the heap so that the window can be deleted in the middle of the test, while the reply
        // is still held.
        auto *host = new HostWindow(settings());
        QVERIFY(host->showActive());
        type(*host->view, "  a@b.c ", "hello");
        button(host->view, "send")->click();
        QTRY_COMPARE(m_server->heldCount(), 1);
        QCOMPARE(postsUnderWay(), 1);

        delete host; // the window is closed and drops its view
        m_server->release();
        // The sender goes once its reply has been handled, so the preference is read only after
        // that point.
        QTRY_COMPARE(postsUnderWay(), 0);
        QCOMPARE(storedEmail(),
                 expected.isValid() ? std::optional(expected.toString()) : std::nullopt);
    }

    void keys() {
        m_server->respond(200, "{\"code\":0}");
        HostWindow host(settings());
        FeedbackView *view = host.view;
        QVERIFY(host.showActive());
        QPlainTextEdit *content = contentField(view);
        content->setFocus();

        // Nothing to send: Command-Return neither sends nor breaks the line.
        QTest::keyClicks(content, "  ");
        // Qt::ControlModifier stands for the Command key on macOS. The editor holds two spaces
        // here, which is not enough to send, and the key must still not reach the editor as a line
        // break.
        QTest::keyClick(content, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(content->toPlainText(), QStringLiteral("  "));
        // A plain Return breaks the line and sends nothing.
        QTest::keyClicks(content, "Hello");
        QTest::keyClick(content, Qt::Key_Return);
        QTest::keyClicks(content, "there");
        QCOMPARE(content->toPlainText(), QStringLiteral("  Hello\nthere"));
        QCOMPARE(postsUnderWay(), 0);
        QVERIFY(!view->isSending());

        // Command-Return sends from the editor.
        QTest::keyClick(content, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(m_server->requests().size(), 1);
        QTRY_COMPARE(view->sendResult(), std::optional(true));
        // The unchanged count shows that one key press makes one post, and the text below that the
        // press adds no line break either.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(content->toPlainText(), QStringLiteral("  Hello\nthere"));

        // In the result, Command-Return is Close.
        QSignalSpy dismissed(view, &FeedbackView::dismissRequested);
        // Sent to the window, not to the editor, since the form has given way to the result. The
        // request count below shows that the same key no longer sends.
        QTest::keyClick(host.window.get(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(dismissed.size(), 1); // a key press animates the button first
        QVERIFY(!host.window->isVisible());
        QCOMPARE(m_server->requests().size(), 1);
    }

    void cancel_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Command-Escape") << true;
        QTest::newRow("button") << false;
    }

    void cancel() {
        QFETCH(bool, byKey);
        HostWindow host(settings());
        QVERIFY(host.showActive());
        type(*host.view, "a@b.c", "hello");
        // The shortcut is pressed while a text field has the focus, so it has to work from inside
        // the field.
        emailField(host.view)->setFocus();
        QSignalSpy dismissed(host.view, &FeedbackView::dismissRequested);
        if (byKey)
            QTest::keyClick(emailField(host.view), Qt::Key_Escape, Qt::ControlModifier);
        else
            QTest::mouseClick(button(host.view, "cancel"), Qt::LeftButton);
        QTRY_COMPARE(dismissed.size(), 1);
        QVERIFY(!host.window->isVisible());
        QCOMPARE(host.view->sendResult(), std::nullopt);
        QCOMPARE(postsUnderWay(), 0);
        QCOMPARE(storedEmail(), std::nullopt);
    }

    void languageSwitch() {
        m_server->respond(200, "{\"code\":0}");
        HostWindow host(settings());
        FeedbackView *view = host.view;
        QVERIFY(host.showActive());
        type(*view, "a@b.c", "some text");
        QCOMPARE(labelText(view, "title"), QStringLiteral("Send Feedback"));

        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        // Waits for the title only. Once it has changed, the texts below are compared at once, so
        // they must have switched together with it.
        QTRY_COMPARE(labelText(view, "title"), QStringLiteral("反馈意见"));
        QCOMPARE(view->windowTitle(), QStringLiteral("反馈意见"));
        QCOMPARE(labelText(view, "subtitle"), QStringLiteral("告诉我们你对芬沃书签的想法"));
        QCOMPARE(labelText(view, "emailLabel"), QStringLiteral("邮箱（选填）"));
        QCOMPARE(labelText(view, "contentLabel"), QStringLiteral("反馈内容"));
        QCOMPARE(contentField(view)->placeholderText(),
                 QStringLiteral("说说你的想法、报告问题或建议新功能..."));
        QCOMPARE(button(view, "send")->text(), QStringLiteral("发送"));
        QCOMPARE(button(view, "cancel")->text(), QStringLiteral("取消"));
        // What was typed stays.
        QCOMPARE(emailField(view)->text(), QStringLiteral("a@b.c"));
        QCOMPARE(contentField(view)->toPlainText(), QStringLiteral("some text"));

        // Relabelled buttons keep their keys; the result panel follows the language too.
        QTest::keyClick(emailField(view), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(view->sendResult().has_value());
        QCOMPARE(labelText(view, "result"), QStringLiteral("感谢你的反馈！"));
        QCOMPARE(button(view, "close")->text(), QStringLiteral("关闭"));
        // Switched while the result is on display: its message must change in place and without a
        // wait, not only when the panel is next opened.
        LocalizationManager::shared().setLanguage(Language::english);
        QCOMPARE(labelText(view, "result"), QStringLiteral("Thank you for your feedback!"));
    }
};

// The class with Q_OBJECT is defined in this source, so its generated moc code has to be included
// at the end.
REGISTER_TEST(FeedbackViewTest, "feedback_view")
#include "tst_feedback_view.moc"
