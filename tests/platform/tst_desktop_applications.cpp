/*
 * Tests the lookup of installed applications against a made-up set of desktop entries. The setup
 * writes entry files into three data folders inside a temporary directory and points the XDG
 * variables at them, so what is installed on the machine does not affect the listing. The tests
 * then read that shared tree without changing its entries: the sorted list, the lookup by id, and
 * the search by path, id or program name. Parsing a main group and loading icons are checked with
 * data of their own.
 */
#include "TestFiles.h"
#include "TestMain.h"

#include "platform/DesktopApplications.h"
#include "platform/DesktopEntryFile.h"

#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The extra text follows the Exec line, so its keys still belong to the main group until it opens
// a group of its own. It has to bring its own line ends, as in "Hidden=true\n".
QByteArray entry(const char *name, const char *extra = "") {
    return QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=run %f\n" +
           extra;
}

} // namespace

// The entry tree and the environment are set up once and shared by all tests, so a new entry file
// also changes what installedInNameOrder() must expect.
class DesktopApplicationsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Listed in order of precedence: the user's folder, then the two system folders in the order
    // XDG_DATA_DIRS names them.
    QString m_home, m_system, m_other;
    QByteArray m_oldHome, m_oldDirs;

private slots:
    // Writes eleven entry files, of which four are to be listed. A failed write stops here, and Qt
    // Test then runs none of the tests on an incomplete tree.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_home = m_dir.filePath("home");
        m_system = m_dir.filePath("system");
        m_other = m_dir.filePath("other");
        m_oldHome = qgetenv("XDG_DATA_HOME");
        m_oldDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", m_home.toUtf8());
        qputenv("XDG_DATA_DIRS", (m_system + ":" + m_other).toUtf8());

        const auto write = [](const QString &path, const QByteArray &bytes) {
            return TestFiles::writeFile(path, bytes);
        };
        // The user's entry wins over the system's of the same id.
        QVERIFY(write(m_home + "/applications/editor.desktop", entry("My Editor")));
        QVERIFY(write(m_system + "/applications/editor.desktop", entry("System Editor")));
        // A hidden user entry hides the system's.
        QVERIFY(write(m_home + "/applications/viewer.desktop", entry("Viewer", "Hidden=true\n")));
        QVERIFY(write(m_system + "/applications/viewer.desktop", entry("Viewer")));
        // The subfolder becomes part of the id, joined with a dash: vendor/tool.desktop has the id
        // vendor-tool.desktop.
        QVERIFY(write(m_system + "/applications/vendor/tool.desktop", entry("Tool")));
        // Most installed entries have action groups; they do not speak for the entry.
        QVERIFY(write(m_other + "/applications/zeta.desktop",
                      entry("zeta", "Actions=new;\n\n[Desktop Action new]\nName=New Window\n"
                                    "Exec=zeta --new\nIcon=new\n")));
        // This entry and the next three must stay out of the list, each for one reason: NoDisplay,
        // a type other than Application, no Exec, and no [Desktop Entry] group.
        QVERIFY(write(m_other + "/applications/settings.desktop",
                      entry("Settings Panel", "NoDisplay=true\n")));
        QVERIFY(write(m_other + "/applications/web.desktop",
                      "[Desktop Entry]\nType=Link\nName=Web\nURL=https://x\n"));
        QVERIFY(write(m_other + "/applications/noexec.desktop",
                      "[Desktop Entry]\nType=Application\nName=No Exec\n"));
        QVERIFY(write(m_other + "/applications/other-group.desktop",
                      "[Other]\nType=Application\nName=Wrong\nExec=x\n"));
        // The file contains A\sB, where \s is the desktop entry escape for a blank, so the name
        // reads "A B". Its missing icon file must not keep the entry off the list.
        QVERIFY(write(m_other + "/applications/escaped.desktop",
                      entry("A\\sB", "Icon=/nonexistent/icon.png\n")));
    }

    // qgetenv() gives an empty value for a variable that was not set, so such a variable comes
    // back empty, which the XDG rules treat like unset.
    void cleanupTestCase() {
        qputenv("XDG_DATA_HOME", m_oldHome);
        qputenv("XDG_DATA_DIRS", m_oldDirs);
    }

    // The order goes by name and not by id: escaped.desktop comes before editor.desktop because "A
    // B" sorts before "My Editor". Both lists are filled in one pass, so equal positions belong to
    // the same application.
    void installedInNameOrder() {
        QStringList names, ids;
        for (const DesktopApplication &app : DesktopApplications::installed()) {
            names << app.name;
            ids << app.id;
        }
        QCOMPARE(names, (QStringList{"A B", "My Editor", "Tool", "zeta"}));
        QCOMPARE(ids, (QStringList{"escaped.desktop", "editor.desktop", "vendor-tool.desktop",
                                   "zeta.desktop"}));
        // The path confirms that the entry comes from the user's folder, not just that its name
        // does.
        QCOMPARE(DesktopApplications::installed()[1].filePath,
                 m_home + "/applications/editor.desktop");
    }

    // Only the keys of the [Desktop Entry] group are the entry's: not those of the
    // groups after it, nor of one before it.
    void mainGroupKeys_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("exec");
        // The same main group goes into every row but the last, so whatever surrounds it, the
        // result must stay "Editor" and "edit %f".
        const QByteArray main = "[Desktop Entry]\nType=Application\nName=Editor\nExec=edit %f\n";
        QTest::newRow("alone") << main << "Editor"
                               << "edit %f";
        QTest::newRow("an action group after it")
            << main + "Actions=new;\n[Desktop Action new]\nName=New Window\nExec=edit --new\n"
            << "Editor"
            << "edit %f";
        // Each group brings only one of the two keys, which shows that neither Name nor Exec is
        // overwritten on its own.
        QTest::newRow("two action groups")
            << main + "\n[Desktop Action a]\nName=A\n\n[Desktop Action b]\nExec=b\n"
            << "Editor"
            << "edit %f";
        // A parser that took the first Name it met would answer "Wrong" here.
        QTest::newRow("a group before it") << "[Other]\nName=Wrong\nExec=wrong\n" + main << "Editor"
                                           << "edit %f";
        QTest::newRow("keys before any group") << "Name=Loose\n" + main << "Editor"
                                               << "edit %f";
        // Without a main group neither key is found, and QHash::value() then gives a null string.
        QTest::newRow("no entry group")
            << QByteArray("[Desktop Action a]\nName=A\nExec=a\n") << QString() << QString();
    }
    // Passes the bytes straight to the parser, so neither files nor the XDG folders play a part.
    void mainGroupKeys() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, name);
        QFETCH(QString, exec);
        const QHash<QString, QString> keys = DesktopEntryFile::mainGroup(contents);
        QCOMPARE(keys.value("Name"), name);
        QCOMPARE(keys.value("Exec"), exec);
    }

    void findById() {
        QCOMPARE(DesktopApplications::findById("editor.desktop"),
                 std::optional<QString>(m_home + "/applications/editor.desktop"));
        // The lookup has to turn the dash back into the folder, the reverse of how the list forms
        // the id.
        QCOMPARE(DesktopApplications::findById("vendor-tool.desktop"),
                 std::optional<QString>(m_system + "/applications/vendor/tool.desktop"));
        QCOMPARE(DesktopApplications::findById("missing.desktop"), std::nullopt);
        QCOMPARE(DesktopApplications::findById("../system/applications/zeta.desktop"),
                 std::nullopt);
    }

    // The expected value comes in four forms: empty for no result, a leading slash for an exact
    // path, the word PATH for a program found there, and otherwise a path below the temporary
    // directory.
    void locate_data() {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("found"); // "" for nothing
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("absolute, exists") << "/bin/sh"
                                          << "/bin/sh";
        QTest::newRow("absolute, missing") << "/nope/Ed.app"
                                           << "";
        // A name with a slash that is not absolute is not looked up at all, neither as an id nor
        // on PATH.
        QTest::newRow("relative path") << "bin/sh"
                                       << "";
        QTest::newRow("id") << "zeta.desktop"
                            << "other/applications/zeta.desktop";
        // The name works without its .desktop ending, and the user's entry wins here as well.
        QTest::newRow("bare name as id") << "editor"
                                         << "home/applications/editor.desktop";
        QTest::newRow("bare name on PATH") << "sh"
                                           << "PATH";
        QTest::newRow("unknown") << "no-such-program-anywhere"
                                 << "";
    }

    void locate() {
        QFETCH(QString, app);
        QFETCH(QString, found);
        const std::optional<QString> located = DesktopApplications::locate(app);
        if (found.isEmpty()) {
            QCOMPARE(located, std::nullopt);
        } else if (found == u"PATH") {
            // Which folder holds sh differs between machines, so only the end of the path is
            // compared.
            QVERIFY(located && located->endsWith(u"/sh"));
        } else {
            const QString expected = found.startsWith(u'/') ? found : m_dir.filePath(found);
            QCOMPARE(located, std::optional<QString>(expected));
        }
    }

    // Only an absolute path to an existing image gives an icon here. A missing file, a relative
    // path and an entry without an icon all give a null QIcon, which a caller can test for.
    void icons() {
        const QString png = m_dir.filePath("icon.png");
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(png));
        QVERIFY(!DesktopApplications::icon({.icon = png}).isNull());
        QVERIFY(DesktopApplications::icon({.icon = "/nonexistent/icon.png"}).isNull());
        QVERIFY(DesktopApplications::icon({.icon = "../icon"}).isNull());
        QVERIFY(DesktopApplications::icon({}).isNull());
    }
};

REGISTER_TEST(DesktopApplicationsTest, "desktop_applications")
#include "tst_desktop_applications.moc"
