#include "TestMain.h"
#include "helper_menu.h"

#include "core/Localization.h"
#include "core/Preferences.h"
#include "platform/MenuText.h"
#include "shell/StatusMenu.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class StatusMenuTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<LocalizationManager> m_texts;

    QStringList build(const BookmarkList &tree, const std::optional<UpdateInfo> &update,
                      RecordingTarget &target, QMenu &menu) {
        StatusMenuBuilder(*m_texts, target).build(menu, tree, update);
        return describeMenu(menu);
    }

private slots:
    void initTestCase() {
        m_prefs = std::make_unique<Preferences>(m_dir.filePath("prefs.conf"));
        m_texts = std::make_unique<LocalizationManager>(*m_prefs, QStringList{"en-US"});
    }
    void cleanup() { m_texts->setLanguage(Language::english); }

    void structure_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("update"); // a version, or empty for none
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QStringList>("expected");

        const QStringList fixed{
            "---", "Manage Bookmarks… [icon] [Ctrl+,]", "Settings… [icon]", "Send Feedback… [icon]",
            "---", "Quit ZurazIrovevev [Ctrl+Q]"};
        QTest::newRow("empty tree") << "empty"
                                    << "" << false << QStringList{"No Bookmarks [off]"} + fixed;
        QTest::newRow("update known")
            << "empty"
            << "2.0" << false
            << QStringList{"New Version 2.0 Available → [icon]", "---", "No Bookmarks [off]"} +
                   fixed;
        QTest::newRow("update version is shown as sent")
            << "one item"
            << "3&4\t5" << false
            << QStringList{"New Version 3&&4 5 Available → [icon]", "---", "A [icon] [item]",
                           "      echo a [off] [mono]"} +
                   fixed;
        QTest::newRow("one item") << "one item"
                                  << "" << false
                                  << QStringList{"A [icon] [item]", "      echo a [off] [mono]"} +
                                         fixed;
        QTest::newRow("icons that name no symbol")
            << "bad icons"
            << "" << false
            << QStringList{"Empty icon [item]",
                           "       [off] [mono]", // six blanks and an empty command
                           "Misspelled [item]",
                           "      ls [off] [mono]",
                           "Path [item]",
                           "      pwd [off] [mono]",
                           "No icon folder >",
                           "  In [icon] [item]",
                           "        true [off] [mono]"} +
                   fixed;
        QTest::newRow("empty folder")
            << "empty folder"
            << "" << false
            << QStringList{"F [icon] >", "  (Empty Folder) [off]", "After [icon] [item]",
                           "      date [off] [mono]"} +
                   fixed;
        QTest::newRow("three deep") << "three deep"
                                    << "" << false
                                    << QStringList{"One [icon] >",
                                                   "  Two [icon] >",
                                                   "    Three [icon] >",
                                                   "      Deep [icon] [item]",
                                                   "            x [off] [mono]",
                                                   "    Mid [icon] [item]",
                                                   "          y [off] [mono]",
                                                   "Top [icon] [item]",
                                                   "      z [off] [mono]"} +
                                           fixed;
        QTest::newRow("user text is escaped")
            << "user text"
            << "" << false
            << QStringList{"R&&D [icon] [item]",     "      a &&&& b c [off] [mono]",
                           "Tom && Jerry [icon] >",  "  (Empty Folder) [off]",
                           "Tab here [icon] [item]", "      &&&&&& [off] [mono]"} +
                   fixed;
        QTest::newRow("chinese") << "empty folder"
                                 << "2.0" << true
                                 << QStringList{"发现新版本 2.0 → [icon]",
                                                "---",
                                                "F [icon] >",
                                                "  （空文件夹） [off]",
                                                "After [icon] [item]",
                                                "      date [off] [mono]",
                                                "---",
                                                "管理书签… [icon] [Ctrl+,]",
                                                "系统设置… [icon]",
                                                "反馈意见… [icon]",
                                                "---",
                                                "退出芬沃书签 [Ctrl+Q]"};
    }

    void structure() {
        QFETCH(QString, fixture);
        QFETCH(QString, update);
        QFETCH(bool, chinese);
        QFETCH(QStringList, expected);
        if (chinese)
            m_texts->setLanguage(Language::simplifiedChinese);
        std::optional<UpdateInfo> info;
        if (!update.isEmpty())
            info = UpdateInfo{update, QUrl("https://example.invalid/x.zip")};
        RecordingTarget target;
        QMenu menu;
        QCOMPARE(build(fixtureTree(fixture), info, target, menu), expected);
    }

    void subMenuTitlesAreTheFolderNames() {
        RecordingTarget target;
        QMenu menu;
        build(fixtureTree("user text"), std::nullopt, target, menu);
        QMenu *folder = menu.actions().at(2)->menu();
        QVERIFY(folder);
        QCOMPARE(folder->title(), QStringLiteral("Tom && Jerry"));
    }

    void entriesReachTheirTargets() {
        RecordingTarget target;
        QMenu menu;
        const BookmarkList tree = fixtureTree("three deep");
        build(tree, UpdateInfo{"2.0", QUrl("https://example.invalid/x.zip")}, target, menu);
        const auto top = menu.actions();
        // update, ---, One, Top, its command, ---, Manage, Settings, Feedback, ---, Quit
        QCOMPARE(top.size(), 11);
        for (int i : {0, 6, 7, 8, 10})
            top[i]->trigger();
        QCOMPARE(target.calls, (QStringList{"update", "manage", "settings", "feedback", "quit"}));

        // The deepest bookmark hands over the copy it was built with.
        QAction *deep = top[2]->menu()->actions()[0]->menu()->actions()[0]->menu()->actions()[0];
        deep->trigger();
        top[3]->trigger();
        QCOMPARE(target.calls.mid(5), (QStringList{"execute", "execute"}));
        const BookmarkItem &deepItem =
            *tree[0].folder()->children[0].folder()->children[0].folder()->children[0].item();
        QCOMPARE(target.items.at(0), deepItem);
        QCOMPARE(target.items.at(1), *tree[1].item());

        // Command lines cannot be chosen.
        target.calls.clear();
        top[4]->trigger();
        QVERIFY(target.calls.isEmpty());
    }

    void carriesACopyOfTheItem() {
        RecordingTarget target;
        QMenu menu;
        BookmarkList tree = fixtureTree("one item");
        build(tree, std::nullopt, target, menu);
        const BookmarkItem before = *tree[0].item();
        tree[0].item()->name = "changed later";
        tree[0].item()->clickCount = 9;
        menu.actions()[0]->trigger();
        QCOMPARE(target.items.at(0), before);
    }

    void rebuildReplacesEverything() {
        RecordingTarget target;
        QMenu menu;
        build(fixtureTree("three deep"), std::nullopt, target, menu);
        QPointer<QMenu> oldFolder = menu.actions()[0]->menu();
        StatusMenuBuilder::clear(menu);
        QCOMPARE(menu.actions().size(), 0);
        QCOMPARE(build(fixtureTree("one item"), std::nullopt, target, menu).first(),
                 QStringLiteral("A [icon] [item]"));
        // The old submenus go in a later turn, not while they might still be showing.
        QVERIFY(oldFolder);
        QTRY_VERIFY(!oldFolder);
        QCOMPARE(menu.findChildren<QMenu *>().size(), 0);
        // One click is one run, one key one action, however often the menu was built.
        target.calls.clear();
        menu.actions()[0]->trigger();
        QTest::keyClick(&menu, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(target.calls, (QStringList{"execute", "quit"}));
    }

    // An open menu answers its entries' keys itself, from a submenu too.
    void keysWhileOpen() {
        RecordingTarget target;
        QMenu menu;
        build(fixtureTree("three deep"), std::nullopt, target, menu);
        menu.popup(QPoint(10, 10));
        QVERIFY(menu.isVisible());
        QTest::keyClick(&menu, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(target.calls, QStringList{"manage"});
        QVERIFY(!menu.isVisible());

        QMenu *deepest = menu.actions()[0]->menu()->actions()[0]->menu();
        QTest::keyClick(deepest, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(target.calls, (QStringList{"manage", "quit"}));

        // Keys of no entry, and the entries' keys without their modifier, do nothing.
        target.calls.clear();
        QTest::keyClick(&menu, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(&menu, Qt::Key_Comma, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&menu, Qt::Key_Q);
        QVERIFY(target.calls.isEmpty());
    }

    void tallMenusScrollInOneColumn() {
        // Far taller than the test screen: without scrolling it would break into columns.
        BookmarkList tree;
        for (int i = 0; i < 150; ++i)
            tree.push_back(fixtureItem(QStringLiteral("Item %1").arg(i), QStringLiteral("true")));
        tree.push_back(fixtureFolder(QStringLiteral("F"), {fixtureItem("In", "x")}));
        RecordingTarget target;
        QMenu menu;
        build(tree, std::nullopt, target, menu);
        QMenu *folder = menu.actions().at(300)->menu();
        QVERIFY(folder);
        for (QMenu *m : {&menu, folder})
            QVERIFY(m->style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, m));
        const int left = menu.actionGeometry(menu.actions().first()).left();
        for (QAction *action : menu.actions())
            QCOMPARE(menu.actionGeometry(action).left(), left);
    }

    void longTextsAreShortenedInTheMiddle() {
        const QString longName =
            QStringLiteral("Deploy ") + QString(200, u'n') + QStringLiteral(" & end");
        const QString longCommand =
            QStringLiteral("rsync -a ") + QString(300, u'c') + QStringLiteral(" && tail");
        RecordingTarget target;
        QMenu menu;
        build({fixtureItem(longName, longCommand), fixtureItem("Short_one", "ls <b>"),
               fixtureFolder(longName, {})},
              std::nullopt, target, menu);
        const QList<QAction *> actions = menu.actions();
        const QString ellipsis(QChar(0x2026));

        const QString name = MenuText::shown(actions.at(0)->text());
        QVERIFY2(name.startsWith(QStringLiteral("Deploy ")) &&
                     name.endsWith(QStringLiteral(" & end")) && name.contains(ellipsis),
                 qPrintable(name));
        QVERIFY(QFontMetrics(QApplication::font("QMenu")).horizontalAdvance(name) <=
                StatusMenuBuilder::titleWidth);
        QCOMPARE(actions.at(0)->toolTip(), longName);

        const QString line = MenuText::shown(actions.at(1)->text());
        QVERIFY(line.startsWith(QStringLiteral("      rsync -a ")));
        QVERIFY(line.endsWith(QStringLiteral(" && tail")));
        QVERIFY(line.contains(ellipsis));
        QVERIFY(QFontMetrics(actions.at(1)->font()).horizontalAdvance(line.mid(6)) <=
                StatusMenuBuilder::commandLineWidth);
        QCOMPARE(actions.at(1)->toolTip(), longCommand);

        // Short texts stay whole; a tooltip that looks like markup still shows as typed.
        QCOMPARE(actions.at(2)->text(), QStringLiteral("Short_one"));
        QCOMPARE(actions.at(3)->text(), QStringLiteral("      ls <b>"));
        QVERIFY(!actions.at(3)->toolTip().contains(QStringLiteral("<b>")));
        QVERIFY(actions.at(3)->toolTip().contains(QStringLiteral("ls &lt;b&gt;")));

        QMenu *folder = actions.at(4)->menu();
        QVERIFY(folder);
        // Shown even though a tray application has no active window.
        for (QMenu *m : {&menu, folder})
            QVERIFY(m->toolTipsVisible() && m->testAttribute(Qt::WA_AlwaysShowToolTips));
        QVERIFY(MenuText::shown(folder->title()).contains(ellipsis));
        QCOMPARE(folder->menuAction()->toolTip(), longName);
    }
};

REGISTER_TEST(StatusMenuTest, "status_menu")
#include "tst_status_menu.moc"
