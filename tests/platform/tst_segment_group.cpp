/*
 * Drives a three-segment WidgetKit::SegmentGroup inside a real, shown window, by mouse, keyboard
 * and accessibility actions. Each test row builds a fresh Form with its first segment chosen, acts
 * on it, then checks which segment is checked, what was announced through activated, or where the
 * focus went. The choosing tests run with both push buttons and tool buttons; the Tab test uses
 * tool buttons alone.
 */
#include "TestMain.h"

#include "platform/WidgetKit.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// A field, a row of three segments made after the button below it, and that button:
// the segments still come between them in the focus chain.
struct Form {
    // Must stay the first member: the widgets below are initialised after it and take it as their
    // parent. Its destructor deletes them, so the plain pointers need no cleanup.
    QWidget window;
    QLineEdit *before = new QLineEdit(&window);
    QWidget *row = new QWidget(&window);
    QPushButton *after = new QPushButton(QStringLiteral("After"), &window);
    WidgetKit::SegmentGroup *group = new WidgetKit::SegmentGroup(row);

    explicit Form(bool toolButtons) {
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(row);
        layout->addWidget(after);
        auto *segments = new QHBoxLayout(row);
        for (const char *title : {"One", "Two", "Three"}) {
            // The two button classes are unrelated pointer types to the conditional operator, so
            // one branch is cast to their common base.
            QAbstractButton *button = toolButtons
                                          ? static_cast<QAbstractButton *>(new QToolButton(row))
                                          : new QPushButton(row);
            button->setText(QString::fromLatin1(title));
            group->addSegment(button);
            segments->addWidget(button);
        }
        // Every test starts from this choice, which is why an expected index of 0 means that
        // nothing changed.
        group->setCurrentIndex(0);
        // Focus and key events need a window that is really on screen, so the constructor waits
        // for it.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QList<bool> checks() const {
        QList<bool> out;
        for (int i = 0; i < group->count(); ++i)
            out << group->segment(i)->isChecked();
        return out;
    }
};

// Carries out an action the way an assistive tool would, through the widget's accessible
// interface. A failed check returns from this helper before a null interface could be used.
void doAction(QWidget *widget, const QString &action) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface && iface->actionInterface());
    // A checkable button lists only its toggle; a press is still carried out.
    if (action == QAccessibleActionInterface::toggleAction())
        QVERIFY(iface->actionInterface()->actionNames().contains(action));
    iface->actionInterface()->doAction(action);
}

} // namespace

class SegmentGroupTest : public QObject {
    Q_OBJECT
private slots:
    // Every way of choosing a segment leaves exactly that one checked and announces it
    // once; choosing the chosen one again announces nothing and keeps it checked.
    void everyWayOfChoosingActsAsAClick_data() {
        QTest::addColumn<bool>("toolButtons");
        QTest::addColumn<QString>("how");
        // An index for clicks and accessible actions, but a Qt::Key code for the "key" rows.
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("expected");
        // For a key: the segment it is pressed on, and one turned off first (or -1).
        QTest::addColumn<int>("focused");
        QTest::addColumn<int>("disabled");
        // The kind goes into each row's name, so the eleven cases give 22 distinct rows.
        for (bool tool : {false, true}) {
            const char *kind = tool ? "tool button" : "push button";
            auto row = [&](const char *name, const char *how, int target, int expected,
                           int focused = 0, int disabled = -1) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(kind, name)))
                    << tool << QString::fromLatin1(how) << target << expected << focused
                    << disabled;
            };
            row("click another", "click", 1, 1);
            row("click the chosen", "click", 0, 0);
            row("accessible toggle of another", "toggle", 2, 2);
            row("accessible toggle of the chosen", "toggle", 0, 0);
            row("accessible press of another", "press", 1, 1);
            row("right arrow", "key", Qt::Key_Right, 1);
            row("down arrow", "key", Qt::Key_Down, 1);
            row("end", "key", Qt::Key_End, 2);
            // The arrow does not wrap round: from segment 0 the choice stays at 0 and nothing is
            // announced.
            row("left arrow at the first", "key", Qt::Key_Left, 0);
            // Focus starts on segment 2 with segment 0 disabled, so Home must stop at 1, the first
            // enabled one. The next row mirrors this for End.
            row("home with the first off", "key", Qt::Key_Home, 1, 2, 0);
            row("end with the last off", "key", Qt::Key_End, 1, 0, 2);
        }
    }
    void everyWayOfChoosingActsAsAClick() {
        QFETCH(bool, toolButtons);
        QFETCH(QString, how);
        QFETCH(int, target);
        QFETCH(int, expected);
        QFETCH(int, focused);
        QFETCH(int, disabled);
        Form form(toolButtons);
        // Attached after the constructor has chosen segment 0, so that first choice is not
        // counted.
        QSignalSpy activated(form.group, &WidgetKit::SegmentGroup::activated);
        if (how == QLatin1String("click")) {
            QTest::mouseClick(form.group->segment(target), Qt::LeftButton);
        } else if (how == QLatin1String("toggle")) {
            doAction(form.group->segment(target), QAccessibleActionInterface::toggleAction());
        } else if (how == QLatin1String("press")) {
            doAction(form.group->segment(target), QAccessibleActionInterface::pressAction());
            // The press may take effect only after doAction returns, so this runs the event loop
            // until the signal arrives.
            QTRY_COMPARE(activated.size(), 1);
        } else {
            if (disabled >= 0)
                form.group->segment(disabled)->setEnabled(false);
            form.group->segment(focused)->setFocus();
            QTest::keyClick(form.group->segment(focused), Qt::Key(target));
            // A key must move the focus along with the choice, past any disabled segment.
            QVERIFY(form.group->segment(expected)->hasFocus());
        }
        QCOMPARE(form.group->currentIndex(), expected);
        QList<bool> checks(3, false);
        checks[expected] = true;
        QCOMPARE(form.checks(), checks);
        // Segment 0 was chosen from the start, so ending there means no signal. Any other result
        // needs exactly one, carrying the new index: End with the last segment off gives one
        // signal with 1.
        QCOMPARE(activated.size(), expected == 0 ? 0 : 1);
        if (expected != 0)
            QCOMPARE(activated.first().first().toInt(), expected);
    }

    // The row is one stop, at its chosen segment, between the widgets around it.
    void tabReachesTheChosenSegmentOnce_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("stop");
        // An index of -1 leaves no segment checked, yet the row must stay reachable by Tab, at its
        // first segment.
        QTest::newRow("none chosen") << -1 << 0;
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("last") << 2 << 2;
    }
    void tabReachesTheChosenSegmentOnce() {
        QFETCH(int, current);
        QFETCH(int, stop);
        Form form(true);
        form.group->setCurrentIndex(current);
        QCOMPARE(form.checks().count(true), current < 0 ? 0 : 1);
        // Window activation can be asynchronous, so the focus is polled for before the first key
        // is sent.
        form.window.activateWindow();
        form.before->setFocus();
        QTRY_VERIFY(form.before->hasFocus());
        QTest::keyClick(form.before, Qt::Key_Tab);
        QVERIFY(form.group->segment(stop)->hasFocus());
        // One more Tab must leave the row altogether, whichever segment held the focus.
        QTest::keyClick(form.group->segment(stop), Qt::Key_Tab);
        QVERIFY(form.after->hasFocus());
        // Going backwards must land on the chosen segment too: with the first chosen that is
        // segment 0, not segment 2, the nearest one.
        QTest::keyClick(form.after, Qt::Key_Backtab);
        QVERIFY(form.group->segment(stop)->hasFocus());
    }
};

REGISTER_TEST(SegmentGroupTest, "segment_group")
#include "tst_segment_group.moc"
