/*
 * Drives an OpenTargetEditor in a real window with mouse clicks, key presses and drag events, then
 * compares the values it holds, the widgets it shows and the order of the signals it sends.
 * EditorWindow builds the editor and records its signals as strings, so one list comparison covers
 * both which signals came and their order. The class holds files, a folder and a link made once in
 * initTestCase, and the tests share them. A typical test calls setValues, shows the window, acts
 * as the user would and reads the result back. File panels are mostly replaced by callbacks that
 * answer at once; two tests let the real dialog open and reject it from a timer.
 */
#include "PrivateBus.h"
#include "TestFiles.h"
#include "TestMain.h"

#include "controls/ApplicationChooser.h"
#include "controls/OpenTargetEditor.h"
#include "core/Localization.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Each test builds its own on the stack. The signal handlers capture this, so an instance has to
// stay where it was constructed; moving it would leave them writing to the old object.
struct EditorWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    OpenTargetEditor *editor = new OpenTargetEditor;
    // Entries read "edited", "kind:" plus the raw value, or "picked:" plus the local path. Values
    // written through setValues are expected to leave no entry, so tests can prepare a state
    // without clearing the list afterwards.
    QStringList events; // the editor's signals, in order

    EditorWindow() {
        // A layout built on the window gives the widgets added to it that window as parent. The
        // window therefore owns the editor and deletes it, and the raw editor pointer must not be
        // deleted by hand.
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(editor);
        window->resize(520, 300);
        // The window is the context object of these connections, so they end when it is destroyed.
        QObject::connect(editor, &OpenTargetEditor::valuesEdited, window.get(),
                         [this] { events << QStringLiteral("edited"); });
        QObject::connect(editor, &OpenTargetEditor::kindChanged, window.get(),
                         [this](OpenTargetKind kind) {
                             events << QStringLiteral("kind:") + OpenTargetKinds::rawValue(kind);
                         });
        QObject::connect(
            editor, &OpenTargetEditor::targetPicked, window.get(),
            [this](const QUrl &url) { events << QStringLiteral("picked:") + url.toLocalFile(); });
    }
    // Returns false when the window does not become active in time. The result is handed back
    // instead of checked here because a failing QVERIFY returns only from the function it stands
    // in, and the test itself has to stop.
    bool show() {
        window->show();
        QApplication::setActiveWindow(window.get());
        return QTest::qWaitForWindowActive(window.get());
    }
    // Looks up by object name and type, at any depth below the editor. It gives null when nothing
    // matches, and most callers use the result directly, so renaming an object in the editor means
    // renaming it here too.
    template <class T> T *child(const char *name) const {
        return editor->findChild<T *>(QString::fromLatin1(name));
    }
    // isVisibleTo asks whether the widget would show if the editor did, so the answer depends on
    // the editor's own hiding and not on the state of the window. An unknown name also reads as
    // not shown.
    bool shown(const char *name) const {
        QWidget *w = child<QWidget>(name);
        return w && w->isVisibleTo(editor);
    }
    // Meant for labels that carry the fullText property, as pathText and appName do. The
    // invalidUrl label is read through text() instead.
    QString label(const char *name) const {
        // The eliding labels keep the whole text beside the part they show.
        return child<QLabel>(name)->property("fullText").toString();
    }
    // Reads the text whether or not the preview is unfolded; oddPathsShowAsTheyAre relies on that
    // and never opens it.
    QString preview() const { return child<QPlainTextEdit>("preview")->toPlainText(); }
};

// Gives the object name of the segment for a kind. The url case leaves the switch so that the last
// return also ends the function for a value outside the enum. With no default label, a compiler
// can warn when a new kind is not handled.
const char *kindButton(OpenTargetKind kind) {
    switch (kind) {
    case OpenTargetKind::file:
        return "kindFile";
    case OpenTargetKind::folder:
        return "kindFolder";
    case OpenTargetKind::url:
        break;
    }
    return "kindUrl";
}

// The caller owns the data and must keep it alive while events use it, because drag and drop
// events store just the pointer.
std::unique_ptr<QMimeData> urlsData(const QList<QUrl> &urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

} // namespace

// Lets the enum pass through addColumn and QFETCH, which carry test data as meta types. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(OpenTargetKind)

class OpenTargetEditorTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Absolute paths below m_dir, filled in by initTestCase. Later tests expect these items to
    // exist still, so a test that deletes something makes its own file, as
    // revealGoesWhenTheFileGoes does.
    QString m_file, m_folder, m_linkToFolder, m_otherFile;
    // Made by the first row of revealWithoutAFileManager and kept until the test object goes,
    // because Qt holds on to its session bus connection for the whole process and later rows use
    // the same one.
    std::unique_ptr<PrivateBus> m_bus;

private slots:
    // Qt Test runs this once before the other slots, and a failure here keeps them from running.
    // The _data functions run later still, so their rows may use m_file and m_folder.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath("notes.txt");
        m_otherFile = m_dir.filePath("second file.txt");
        m_folder = m_dir.filePath("Projects");
        // A symbolic link to the folder, with blanks in its name, used to check that a link is
        // judged by what it points to while its own path is kept.
        m_linkToFolder = m_dir.filePath("link to projects");
        QVERIFY(TestFiles::writeFile(m_file, "x"));
        QVERIFY(TestFiles::writeFile(m_otherFile, "y"));
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(QFile::link(m_folder, m_linkToFolder));
    }

    // Runs after every test row, also after a failed one. Tests compare English texts, so a
    // language left over from a translation test would break the ones that follow.
    void cleanup() { LocalizationManager::shared().setLanguage(Language::english); }

    // The only test that looks at the editor before anything has been written to it: file kind, no
    // target, no application.
    void startsEmpty() {
        EditorWindow w;
        QVERIFY(w.show());
        QCOMPARE(w.editor->kind(), OpenTargetKind::file);
        QVERIFY(w.child<QToolButton>("kindFile")->isChecked());
        QCOMPARE(w.label("pathText"), QStringLiteral("No file selected"));
        QVERIFY(!w.shown("reveal"));
        QVERIFY(!w.shown("url"));
        // There is no command to preview without a target, so the whole row is absent, not merely
        // folded.
        QVERIFY(!w.shown("previewToggle"));
        QCOMPARE(w.label("appName"), QStringLiteral("Default App"));
        // Recording starts in the EditorWindow constructor, after the editor exists, so this
        // covers showing the window and not the editor's own construction.
        QVERIFY(w.events.isEmpty());
    }

    // The last three columns give the state after the click. Values must be streamed in the order
    // of the columns. Plain string literals arrive as QString, so "" stands for an empty path or
    // URL.
    void userKindPick_data() {
        QTest::addColumn<OpenTargetKind>("startKind");
        QTest::addColumn<QString>("startPath");
        QTest::addColumn<QString>("startUrl");
        QTest::addColumn<OpenTargetKind>("picked");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("events");
        // Picking another kind throws away both values, even the one that the new kind does not
        // use: "/p" and the URL are both gone afterwards. The edit is announced before the kind.
        QTest::newRow("file to folder empties both")
            << OpenTargetKind::file << "/p"
            << "https://kept.example" << OpenTargetKind::folder << ""
            << "" << QStringList{"edited", "kind:folder"};
        QTest::newRow("url to file drops the typed url")
            << OpenTargetKind::url << ""
            << "https://x.example" << OpenTargetKind::file << ""
            << "" << QStringList{"edited", "kind:file"};
        QTest::newRow("folder to url") << OpenTargetKind::folder << "/d"
                                       << "" << OpenTargetKind::url << ""
                                       << "" << QStringList{"edited", "kind:url"};
        // A click on the segment already chosen must not count as a pick; "/p" and "u" survive and
        // no signal is sent.
        QTest::newRow("the chosen segment again changes nothing")
            << OpenTargetKind::file << "/p"
            << "u" << OpenTargetKind::file << "/p"
            << "u" << QStringList{};
    }

    void userKindPick() {
        QFETCH(OpenTargetKind, startKind);
        QFETCH(QString, startPath);
        QFETCH(QString, startUrl);
        QFETCH(OpenTargetKind, picked);
        QFETCH(QString, path);
        QFETCH(QString, url);
        QFETCH(QStringList, events);
        EditorWindow w;
        // Writing before the window shows also proves that setValues is silent: in the last row
        // the expected list is empty although this call has run.
        w.editor->setValues(startKind, startPath, startUrl, std::nullopt);
        QVERIFY(w.show());
        QTest::mouseClick(w.child<QToolButton>(kindButton(picked)), Qt::LeftButton);
        QCOMPARE(w.editor->kind(), picked);
        QCOMPARE(w.editor->targetPath(), path);
        QCOMPARE(w.editor->urlText(), url);
        QCOMPARE(w.events, events);
        QVERIFY(w.child<QToolButton>(kindButton(picked))->isChecked());
        // The placeholder has to follow the new kind, since the same label says "No file selected"
        // for files.
        if (picked == OpenTargetKind::folder)
            QCOMPARE(w.label("pathText"), QStringLiteral("No folder selected"));
        if (picked == OpenTargetKind::url)
            QCOMPARE(w.child<QLineEdit>("url")->text(), url);
    }

    // The parent's own write of kind, path and URL stays as written (mode switch, Reset).
    void parentWriteStaysAsWritten() {
        // The counterpart of userKindPick. A click on another kind empties path and URL, while
        // setValues changes the kind and keeps what it is given.
        EditorWindow w;
        QVERIFY(w.show());
        w.editor->setValues(OpenTargetKind::folder, m_folder, QStringLiteral("https://a.example"),
                            QStringLiteral("Editor"));
        QCOMPARE(w.editor->kind(), OpenTargetKind::folder);
        QCOMPARE(w.editor->targetPath(), m_folder);
        QCOMPARE(w.editor->urlText(), QStringLiteral("https://a.example"));
        QCOMPARE(w.editor->app(), std::optional<QString>(QStringLiteral("Editor")));
        QVERIFY(w.child<QToolButton>("kindFolder")->isChecked());
        QCOMPARE(w.label("pathText"), m_folder);
        // The URL kind has no use for a path, yet the folder must still be returned by
        // targetPath(); otherwise a parent that writes its stored values and reads them back would
        // lose one.
        w.editor->setValues(OpenTargetKind::url, m_folder, QStringLiteral("https://b.example"),
                            std::nullopt);
        QCOMPARE(w.editor->targetPath(), m_folder);
        QCOMPARE(w.child<QLineEdit>("url")->text(), QStringLiteral("https://b.example"));
        QVERIFY(w.shown("url"));
        QVERIFY(!w.shown("dropZone"));
        QVERIFY(w.events.isEmpty());
    }

    // Paths are written as short names because the real ones depend on the temporary folder;
    // drops() turns them into paths. The name "start" stands for the value set before the drop, so
    // a refused drop is expected to leave it in place.
    void drops_data() {
        QTest::addColumn<OpenTargetKind>("startKind");
        QTest::addColumn<QString>("dropped"); // which of the fixture's items, "|" between several
        QTest::addColumn<bool>("taken");
        QTest::addColumn<OpenTargetKind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("events");
        // A dropped item decides the kind. A listener learns of the path first and of the kind
        // last, so anything it does on targetPicked happens before kindChanged arrives.
        QTest::newRow("folder onto file kind: picked, then kind")
            << OpenTargetKind::file << "folder" << true << OpenTargetKind::folder << "folder"
            << QStringList{"edited", "picked:folder", "kind:folder"};
        QTest::newRow("file onto file kind: picked only")
            << OpenTargetKind::file << "file" << true << OpenTargetKind::file << "file"
            << QStringList{"edited", "picked:file"};
        QTest::newRow("file onto folder kind")
            << OpenTargetKind::folder << "file" << true << OpenTargetKind::file << "file"
            << QStringList{"edited", "picked:file", "kind:file"};
        // The expected path is the link itself, not the folder behind it, so the link is followed
        // for the kind and not for the stored value.
        QTest::newRow("link to a folder is a folder")
            << OpenTargetKind::file << "link" << true << OpenTargetKind::folder << "link"
            << QStringList{"edited", "picked:link", "kind:folder"};
        QTest::newRow("several: the first counts")
            << OpenTargetKind::file << "other|folder" << true << OpenTargetKind::file << "other"
            << QStringList{"edited", "picked:other"};
        // Only something known to be a folder gives the folder kind. A path that does not exist
        // switches a folder editor to file.
        QTest::newRow("missing file counts as a file")
            << OpenTargetKind::folder << "missing" << true << OpenTargetKind::file << "missing"
            << QStringList{"edited", "picked:missing", "kind:file"};
        QTest::newRow("web address refused") << OpenTargetKind::file << "web" << false
                                             << OpenTargetKind::file << "start" << QStringList{};
        QTest::newRow("url kind refuses") << OpenTargetKind::url << "file" << false
                                          << OpenTargetKind::url << "start" << QStringList{};
        QTest::newRow("nothing dropped") << OpenTargetKind::file << "" << false
                                         << OpenTargetKind::file << "start" << QStringList{};
    }

    void drops() {
        QFETCH(OpenTargetKind, startKind);
        QFETCH(QString, dropped);
        QFETCH(bool, taken);
        QFETCH(OpenTargetKind, kind);
        QFETCH(QString, path);
        QFETCH(QStringList, events);
        // "web" is not in the map because it is not a local path; the loop below handles it
        // separately.
        const QMap<QString, QString> items{{"file", m_file},
                                           {"other", m_otherFile},
                                           {"folder", m_folder},
                                           {"link", m_linkToFolder},
                                           {"missing", m_dir.filePath("gone.txt")},
                                           {"start", QStringLiteral("/start")}};
        QList<QUrl> urls;
        // Skipping empty parts turns "" into a drop with no URLs at all instead of one empty URL.
        // The folder is dropped with a slash at its end, while the expected path has none, so the
        // editor has to remove it.
        for (const QString &name : dropped.split(u'|', Qt::SkipEmptyParts))
            urls << (name == u"web"
                         ? QUrl(QStringLiteral("https://example.com/x"))
                         : QUrl::fromLocalFile(items[name] + (name == u"folder" ? "/" : "")));
        // Replaces the short name after "picked:" with its path. In "picked:folder" the colon is
        // at 6, left(7) keeps "picked:" and mid(7) gives "folder", which is looked up. Entries
        // such as "kind:folder" stay as they are.
        for (QString &e : events) {
            const qsizetype colon = e.indexOf(u':');
            if (e.startsWith(u"picked:"))
                e = e.left(colon + 1) + items[e.mid(colon + 1)];
        }

        EditorWindow w;
        w.editor->setValues(startKind, QStringLiteral("/start"), QString(), std::nullopt);
        QVERIFY(w.show());
        // Has to outlive both events below, which refer to it without owning it.
        const auto data = urlsData(urls);
        // Through the drop zone as a drag would deliver it, wherever the zone is shown.
        QWidget *zone = w.child<QWidget>("dropZone");
        // In the URL kind the drop zone is hidden and could not receive a drag, so that case asks
        // handleDrop directly and checks that it refuses by itself.
        if (startKind != OpenTargetKind::url) {
            QDragEnterEvent enter(zone->rect().center(), Qt::CopyAction, data.get(), Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(zone, &enter);
            QCOMPARE(enter.isAccepted(), taken);
            QCOMPARE(zone->property("dropTarget").toBool(), taken); // lit while hovering
            // Sent even when the enter event was refused, which a real drag would not do. The drop
            // therefore has to make its own decision and cannot lean on the earlier answer.
            QDropEvent drop(zone->rect().center(), Qt::CopyAction, data.get(), Qt::LeftButton,
                            Qt::NoModifier);
            QApplication::sendEvent(zone, &drop);
            QCOMPARE(drop.isAccepted(), taken);
            // The highlight must end with the drop, whether the drop was taken or not.
            QVERIFY(!zone->property("dropTarget").toBool());
        } else {
            QCOMPARE(w.editor->handleDrop(data.get()), taken);
        }
        QCOMPARE(w.editor->kind(), kind);
        QCOMPARE(w.editor->targetPath(), items[path]);
        QCOMPARE(w.events, events);
        if (taken)
            QCOMPARE(w.label("pathText"), items[path]);
    }

    // Hovering alone may light the zone but must not store anything; the path stays empty and no
    // signal is sent.
    void dragLeavingTurnsTheHighlightOff() {
        EditorWindow w;
        QVERIFY(w.show());
        QWidget *zone = w.child<QWidget>("dropZone");
        const auto data = urlsData({QUrl::fromLocalFile(m_file)});
        QDragEnterEvent enter(zone->rect().center(), Qt::CopyAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(zone, &enter);
        QVERIFY(zone->property("dropTarget").toBool());
        QDragLeaveEvent leave;
        QApplication::sendEvent(zone, &leave);
        QVERIFY(!zone->property("dropTarget").toBool());
        QCOMPARE(w.editor->targetPath(), QString());
        QVERIFY(w.events.isEmpty());
    }

    // The hint and the preview are independent. "example" gets both, an empty field gets neither,
    // and a good URL gets the preview without the hint.
    void urlHintAndPreview_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<QString>("preview"); // "" for no preview row
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("no scheme") << "example" << true << "open 'example'";
        // The field is not empty, so the hint shows, but nothing is left after trimming, so there
        // is no command to preview.
        QTest::newRow("spaces only") << "   " << true << "";
        QTest::newRow("trimmed") << " https://a.b " << false << "open 'https://a.b'";
        // A scheme is not enough; without a host the hint appears. The command is still shown as
        // typed.
        QTest::newRow("no host") << "mailto:x@y" << true << "open 'mailto:x@y'";
        QTest::newRow("space inside")
            << "https://a b.example" << true << "open 'https://a b.example'";
        QTest::newRow("quote") << "https://a.example/it's" << false
                               << "open 'https://a.example/it'\\''s'";
    }

    void urlHintAndPreview() {
        QFETCH(QString, typed);
        QFETCH(bool, hint);
        QFETCH(QString, preview);
        EditorWindow w;
        // Setting the kind this way sends no signal, so the list checked at the end holds nothing
        // but the effects of typing.
        w.editor->setValues(OpenTargetKind::url, QString(), QString(), std::nullopt);
        QVERIFY(w.show());
        QLineEdit *field = w.child<QLineEdit>("url");
        field->setFocus();
        QTest::keyClicks(field, typed);
        // The editor keeps the text exactly as typed, outer spaces included. Trimming affects the
        // command and the check, not the stored value.
        QCOMPARE(w.editor->urlText(), typed);
        QCOMPARE(w.shown("invalidUrl"), hint);
        if (hint)
            QCOMPARE(w.child<QLabel>("invalidUrl")->text(), QStringLiteral("Enter a valid URL"));
        QCOMPARE(w.shown("previewToggle"), !preview.isEmpty());
        if (!preview.isEmpty())
            QCOMPARE(w.preview(), preview);
        QCOMPARE(w.events.count(), typed.size());
        QVERIFY(!w.events.contains(QStringLiteral("kind:url")));
    }

    // No application ("-") and an empty one ("") are different values, yet both give a command
    // without -a.
    void previewOfPathsAndApplications_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("app"); // "-" for none
        QTest::addColumn<QString>("command");
        QTest::newRow("plain") << "/tmp/a.txt"
                               << "-"
                               << "open '/tmp/a.txt'";
        QTest::newRow("blank and quote") << "/tmp/it's here.txt"
                                         << "-"
                                         << "open '/tmp/it'\\''s here.txt'";
        // Single quotes keep the dollar sign, backticks and semicolon from meaning anything to a
        // shell, so they appear unchanged.
        QTest::newRow("shell characters kept literal") << "/tmp/$(rm -rf x)`y`;z"
                                                       << "-"
                                                       << "open '/tmp/$(rm -rf x)`y`;z'";
        QTest::newRow("application by path")
            << "/tmp/a.txt"
            << "/usr/share/applications/ed.desktop"
            << "open -a '/usr/share/applications/ed.desktop' '/tmp/a.txt'";
        // The application name and the path are quoted separately, each by the same rule: Bob's
        // Editor becomes 'Bob'\''s Editor'.
        QTest::newRow("application with a quote") << "/tmp/a b"
                                                  << "Bob's Editor"
                                                  << "open -a 'Bob'\\''s Editor' '/tmp/a b'";
        QTest::newRow("empty application is the default") << "/tmp/a"
                                                          << ""
                                                          << "open '/tmp/a'";
    }

    void previewOfPathsAndApplications() {
        QFETCH(QString, path);
        QFETCH(QString, app);
        QFETCH(QString, command);
        EditorWindow w;
        const std::optional<QString> chosen = app == u"-" ? std::nullopt : std::optional(app);
        w.editor->setValues(OpenTargetKind::file, path, QString(), chosen);
        QVERIFY(w.show());
        // The command is compared twice, here from config() and below from the text the user sees,
        // so the two cannot drift apart.
        QCOMPARE(w.editor->config().command(), command);
        QVERIFY(w.shown("previewToggle"));
        QVERIFY(!w.shown("preview")); // folded until opened
        QTest::mouseClick(w.child<QToolButton>("previewToggle"), Qt::LeftButton);
        QVERIFY(w.shown("preview"));
        QCOMPARE(w.preview(), command);
    }

    // Walks through one sequence: unfold the preview, lose the target by picking another kind,
    // choose a new target. The row must come back unfolded, so its state has to outlive the time
    // it is hidden.
    void previewKeepsItsFoldWhileAbsent() {
        EditorWindow w;
        w.editor->setValues(OpenTargetKind::file, m_file, QString(), std::nullopt);
        QVERIFY(w.show());
        QTest::mouseClick(w.child<QToolButton>("previewToggle"), Qt::LeftButton);
        QVERIFY(w.shown("preview"));
        QTest::mouseClick(w.child<QToolButton>("kindFolder"), Qt::LeftButton);
        QVERIFY(!w.shown("previewToggle"));
        // Takes the place of the modal file dialog, which would block the click below until
        // someone answered it. The panel's answer is used as the new target.
        w.editor->setTargetPanel([&](QWidget *, const QString &, bool) { return m_folder; });
        QTest::mouseClick(w.child<QPushButton>("choose"), Qt::LeftButton);
        QVERIFY(w.shown("previewToggle"));
        QVERIFY(w.shown("preview"));
        QCOMPARE(w.preview(), QStringLiteral("open '") + m_folder + u'\'');
    }

    // Rows other than "file", "folder" and "missing" are used as literal paths by the test
    // function.
    void revealFollowsTheFileSystem_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shown");
        QTest::newRow("file") << "file" << true;
        // The editor is in the file kind for this row as well, so it is the existence of the item
        // that counts, not whether it fits the kind.
        QTest::newRow("folder") << "folder" << true;
        QTest::newRow("empty") << "" << false;
        // A shell would turn this into the home folder, which exists. The editor must treat it as
        // a plain name.
        QTest::newRow("tilde is not expanded") << "~" << false;
        QTest::newRow("tilde path") << "~/x" << false;
        QTest::newRow("missing") << "missing" << false;
    }

    void revealFollowsTheFileSystem() {
        QFETCH(QString, path);
        QFETCH(bool, shown);
        const QString real = path == u"file"      ? m_file
                             : path == u"folder"  ? m_folder
                             : path == u"missing" ? m_dir.filePath("nothing here")
                                                  : path;
        EditorWindow w;
        w.editor->setValues(OpenTargetKind::file, real, QString(), std::nullopt);
        QVERIFY(w.show());
        QCOMPARE(w.shown("reveal"), shown);
        if (!real.isEmpty())
            QCOMPARE(w.label("pathText"), real); // exactly as stored
        // Read in every row, also where the button is hidden, since the text does not depend on
        // the target.
        QCOMPARE(w.child<QToolButton>("reveal")->text(), QStringLiteral("Reveal in Finder"));
    }

    // Each row is hard for a label in its own way: a path of 10,003 characters could stretch the
    // window, tags could be rendered, and a line break could add a second line.
    void oddPathsShowAsTheyAre_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("very long") << QStringLiteral("/x/") + QString(10000, u'a');
        QTest::newRow("markup") << QStringLiteral("/tmp/<b>bold</b> & <i>it</i>");
        QTest::newRow("line break") << QStringLiteral("/tmp/two\nlines");
    }

    void oddPathsShowAsTheyAre() {
        QFETCH(QString, path);
        EditorWindow w;
        w.editor->setValues(OpenTargetKind::file, path, QString(), std::nullopt);
        QVERIFY(w.show());
        auto *label = w.child<QLabel>("pathText");
        // With the default automatic format, a QLabel would render the tags in the markup row
        // instead of showing them.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(w.label("pathText"), path);
        // The visible text must stay on one line, while fullText, checked just above, still holds
        // the line break.
        QVERIFY(!label->text().contains(u'\n'));
        QVERIFY(w.editor->width() <= w.window->width());
        // The tooltip shows the same characters, not their markup.
        QVERIFY(label->toolTip().contains(path.toHtmlEscaped()));
        // The path has no single quote in any row, so the command is the unchanged path between
        // quotes, with tags and line break kept.
        QCOMPARE(w.preview(), QStringLiteral("open '") + path + u'\'');
        QVERIFY(w.events.isEmpty());
    }

    // Reveal with no file manager on the bus: xdg-open shows the folder that holds
    // the item; when it cannot, a message box on the window says so.
    void revealWithoutAFileManager_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("opener"); // xdg-open's exit status
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("message"); // %1: the path; empty: no box
        QTest::newRow("xdg-open shows the folder") << "file" << 0 << Language::english << "";
        // The folder itself is the item to reveal, so its parent is what gets opened, as with a
        // file.
        QTest::newRow("a folder: the one holding it") << "folder" << 0 << Language::english << "";
        QTest::newRow("no file manager set up")
            << "file" << 3 << Language::english << "No file manager is set up to show %1.";
        QTest::newRow("no file manager set up, Chinese")
            << "folder" << 3 << Language::simplifiedChinese
            << QString::fromUtf8("没有设置可显示 %1 的文件管理器。");
    }
    void revealWithoutAFileManager() {
        QFETCH(QString, target);
        QFETCH(int, opener);
        QFETCH(Language, language);
        QFETCH(QString, message);
        // The session bus is a private one, where no file manager answers.
        if (!m_bus) {
            // Done once, for the first row. The variable has to be set before the first call of
            // sessionBus(), because Qt opens that connection once and returns the same one from
            // then on.
            m_bus = std::make_unique<PrivateBus>();
            QVERIFY2(m_bus->isValid(), qPrintable(m_bus->errorString()));
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        }
        // Asks the private bus whether it knows the name of Qt's session connection. If it does
        // not, an earlier use had already connected elsewhere, and the row is skipped, since a
        // file manager might answer there.
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected() ||
            !m_bus->connect().interface()->isServiceRegistered(session.baseService()))
            QSKIP("the session bus was opened before it could be made a private one");

        QTemporaryDir bin;
        // The script stores its arguments, joined by spaces and with no newline, and then exits
        // with the row's status. Since the file is written before the exit, it exists for a
        // failing opener too. QString::arg fills %1 and %2 and leaves the %s for printf alone.
        QVERIFY(TestFiles::writeScript(
            bin.filePath("xdg-open"),
            QString("printf '%s' \"$*\" > '%1/args'\nexit %2\n").arg(bin.path()).arg(opener)));
        const QByteArray oldPath = qgetenv("PATH");
        // The script's folder comes first so that it is found before an installed xdg-open; the
        // system folders stay because scripts need them.
        qputenv("PATH", (bin.path() + ":/usr/bin:/bin").toUtf8());
        LocalizationManager::shared().setLanguage(language);
        const QString path = target == u"file" ? m_file : m_folder;

        EditorWindow w;
        w.editor->setValues(OpenTargetKind::file, path, QString(), std::nullopt);
        // The result is kept and checked further down, so that a window that fails to activate
        // does not end the test before PATH and the language are put back.
        const bool shown = w.show();
        QTest::mouseClick(w.child<QToolButton>("reveal"), Qt::LeftButton);
        // The opener runs as a separate process, so its output may come some time after the click.
        // Waiting for it also means PATH is not restored too early.
        QTRY_VERIFY(QFile::exists(bin.filePath("args")));
        qputenv("PATH", oldPath);
        // The Chinese row still expects Chinese text below, so a box that followed later language
        // changes would fail it.
        LocalizationManager::shared().setLanguage(Language::english);
        QVERIFY(shown);
        // Both targets lie directly in m_dir, so either way the opener must have received that
        // folder as its sole argument.
        QCOMPARE(TestFiles::readFile(bin.filePath("args")),
                 QFileInfo(path).absolutePath().toUtf8());

        // Looks the box up anew on each call, as it appears some time after the click. It has to
        // be a descendant of the window.
        auto box = [&] { return w.window->findChild<QMessageBox *>("noFileManager"); };
        if (message.isEmpty()) {
            // The absence of a box cannot be waited for, so this gives a wrong one time to appear
            // before looking.
            QTest::qWait(300);
            QVERIFY(!box());
            return;
        }
        QTRY_VERIFY(box());
        QVERIFY(box()->isVisible());
        QCOMPARE(box()->text(), message.arg(path));
        // Window modal blocks input to this window alone. The test goes on running while the box
        // is open, so the box has to be opened without waiting for an answer; a blocking exec()
        // would hold up the test.
        QCOMPARE(box()->windowModality(), Qt::WindowModal);
    }

    void revealGoesWhenTheFileGoes() {
        const QString path = m_dir.filePath("short-lived.txt");
        QVERIFY(TestFiles::writeFile(path, "z"));
        EditorWindow w;
        w.editor->setValues(OpenTargetKind::file, path, QString(), std::nullopt);
        QVERIFY(w.show());
        QVERIFY(w.shown("reveal"));
        QVERIFY(QFile::remove(path));
        // The editor is told to look again; the test does not expect it to notice the removal
        // without this call.
        w.editor->refresh();
        QVERIFY(!w.shown("reveal"));
    }

    void chooseTarget() {
        EditorWindow w;
        QVERIFY(w.show());
        QString askedTitle;
        // Starts as true so that the first check for false proves the panel was really asked with
        // folder set to false.
        bool askedFolder = true;
        // The callback captures this by reference, so changing it later changes the next answer
        // without installing a new panel.
        std::optional<QString> answer = m_file;
        w.editor->setTargetPanel([&](QWidget *, const QString &title, bool folder) {
            askedTitle = title;
            askedFolder = folder;
            return answer;
        });
        QTest::mouseClick(w.child<QPushButton>("choose"), Qt::LeftButton);
        QCOMPARE(askedTitle, QStringLiteral("File"));
        QVERIFY(!askedFolder);
        QCOMPARE(w.editor->targetPath(), m_file);
        QCOMPARE(w.editor->kind(), OpenTargetKind::file);
        // Unlike a drop, this pick matches the kind already set, so no "kind:" entry follows.
        QCOMPARE(w.events, (QStringList{"edited", "picked:" + m_file}));

        w.events.clear();
        // An empty optional is how a panel reports that it was cancelled. The path chosen before
        // must stay and no signal may be sent.
        answer.reset(); // cancelled
        QTest::mouseClick(w.child<QPushButton>("choose"), Qt::LeftButton);
        QCOMPARE(w.editor->targetPath(), m_file);
        QVERIFY(w.events.isEmpty());

        w.editor->setValues(OpenTargetKind::folder, QString(), QString(), std::nullopt);
        answer = m_folder;
        QTest::mouseClick(w.child<QPushButton>("choose"), Qt::LeftButton);
        QCOMPARE(askedTitle, QStringLiteral("Folder"));
        QVERIFY(askedFolder);
        QCOMPARE(w.editor->targetPath(), m_folder);
        QCOMPARE(w.events, (QStringList{"edited", "picked:" + m_folder}));
    }

    // An empty application is still a chosen value: it shows an icon and the button that resets
    // it, although its name reads "Default App". With no value at all, neither shows.
    void applicationRow_data() {
        QTest::addColumn<QString>("app"); // "-" for none
        QTest::addColumn<bool>("icon");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("useDefault");
        QTest::newRow("none") << "-" << false << "Default App" << false;
        QTest::newRow("empty") << "" << true << "Default App" << true;
        // The name comes from the path even when nothing exists there: the last part of
        // /nope/Ed.app without its ending gives "Ed".
        QTest::newRow("missing path") << "/nope/Ed.app" << true << "Ed" << true;
        QTest::newRow("executable") << "/bin/sh" << true << "sh" << true;
        QTest::newRow("markup stays text") << "Ed & <b>Co" << true << "Ed & <b>Co" << true;
    }

    void applicationRow() {
        QFETCH(QString, app);
        QFETCH(bool, icon);
        QFETCH(QString, name);
        QFETCH(bool, useDefault);
        EditorWindow w;
        const std::optional<QString> chosen = app == u"-" ? std::nullopt : std::optional(app);
        w.editor->setValues(OpenTargetKind::file, m_file, QString(), chosen);
        QVERIFY(w.show());
        QCOMPARE(w.shown("appIcon"), icon);
        QCOMPARE(w.label("appName"), name);
        QCOMPARE(w.child<QLabel>("appName")->textFormat(), Qt::PlainText);
        QCOMPARE(w.shown("useDefaultApp"), useDefault);
        if (useDefault) {
            QTest::mouseClick(w.child<QToolButton>("useDefaultApp"), Qt::LeftButton);
            // The reset must give no value at all, not an empty one; in the row for "" that is
            // what makes the icon and the button go away.
            QCOMPARE(w.editor->app(), std::nullopt);
            QVERIFY(!w.shown("useDefaultApp"));
            QVERIFY(!w.shown("appIcon"));
            QCOMPARE(w.label("appName"), QStringLiteral("Default App"));
            QCOMPARE(w.events, QStringList{"edited"});
        }
    }

    // The chooser lists the desktop's applications from the XDG data folders.
    void applicationChooser() {
        // Builds two XDG data folders with four entries, of which the chooser should list two.
        // Then it takes one application from the list, one executable through the file panel, and
        // cancels once.
        QTemporaryDir xdg;
        QVERIFY(xdg.isValid());
        const QString home = xdg.filePath("home");
        const QString system = xdg.filePath("system");
        // A plain red image makes the icon recognisable: a single pixel later proves that this
        // file was loaded and not a generic symbol.
        QImage png(8, 8, QImage::Format_ARGB32);
        png.fill(Qt::red);
        const QString iconFile = xdg.filePath("alpha.png");
        QVERIFY(png.save(iconFile));
        QVERIFY(TestFiles::writeFile(
            home + "/applications/alpha.desktop",
            "[Desktop Entry]\nType=Application\nName=Alpha Editor\nExec=alpha %f\nIcon=" +
                iconFile.toUtf8() + "\n"));
        // Lies one folder deeper than the others, so the search has to go into subfolders of
        // applications.
        const QString betaPath = system + "/applications/tools/beta.desktop";
        QVERIFY(TestFiles::writeFile(betaPath, "[Desktop Entry]\nType=Application\n"
                                               "Name=<b>Beta</b> Viewer\nExec=beta\n"
                                               "Icon=no-such-theme-icon\n"));
        // An entry marked NoDisplay and, below, one of type Link must both be left out of the
        // list.
        QVERIFY(TestFiles::writeFile(system + "/applications/hidden.desktop",
                                     "[Desktop Entry]\nType=Application\nName=Hidden\n"
                                     "Exec=h\nNoDisplay=true\n"));
        QVERIFY(TestFiles::writeFile(system + "/applications/link.desktop",
                                     "[Desktop Entry]\nType=Link\nName=A Link\nURL=https://x\n"));
        const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
        const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", home.toUtf8());
        qputenv("XDG_DATA_DIRS", system.toUtf8());
        // Runs on each way out of the function, including the return inside a failed QVERIFY. The
        // editor window is declared after it and so is destroyed first, while the variables still
        // point to the test folders.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_DATA_HOME", oldHome);
            qputenv("XDG_DATA_DIRS", oldDirs);
        });

        EditorWindow w;
        w.editor->setValues(OpenTargetKind::file, m_file, QString(), std::nullopt);
        QVERIFY(w.show());
        QTest::mouseClick(w.child<QPushButton>("chooseApp"), Qt::LeftButton);
        // The click has already returned here, so the chooser must open without blocking;
        // otherwise the test could not reach it.
        ApplicationChooser *chooser = w.editor->applicationChooser();
        QVERIFY(chooser);
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Choose App…"));
        QListWidget *list = chooser->list();
        QCOMPARE(list->count(), 2);
        // The order fits a sort by name, where "<" comes before "A". The entry from the home
        // folder does not come first just for being there. The tags must also appear as plain
        // text.
        QCOMPARE(list->item(0)->text(), QStringLiteral("<b>Beta</b> Viewer"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("Alpha Editor"));
        QVERIFY(!list->item(0)->icon().isNull()); // the generic application symbol
        QVERIFY(!list->item(1)->icon().isNull());
        QCOMPARE(list->item(1)->icon().pixmap(8, 8).toImage().pixelColor(4, 4).rgb(),
                 QColor(Qt::red).rgb());

        list->setCurrentRow(0);
        QTest::mouseClick(chooser->findChild<QPushButton *>("confirm"), Qt::LeftButton);
        // The stored value is the path of the desktop entry, while the row shows the name read
        // from inside it.
        QCOMPARE(w.editor->app(), std::optional<QString>(betaPath));
        QCOMPARE(w.events, QStringList{"edited"});
        QCOMPARE(w.label("appName"), QStringLiteral("<b>Beta</b> Viewer"));
        QVERIFY(w.shown("appIcon"));
        QVERIFY(w.shown("useDefaultApp"));
        QCOMPARE(w.editor->config().command(), "open -a '" + betaPath + "' '" + m_file + "'");
        // The pointer may be cleared only once events are handled, so this waits. The old chooser
        // pointer must not be used after this; the steps below ask the editor for a new one.
        QTRY_VERIFY(!w.editor->applicationChooser());

        // Chosen by id, as a parsed command may name it: the entry's name and icon.
        w.editor->setValues(OpenTargetKind::file, m_file, QString(),
                            QStringLiteral("alpha.desktop"));
        // The id is found in the applications folder below XDG_DATA_HOME, so this works only while
        // the variables still point to the test folders.
        QCOMPARE(w.label("appName"), QStringLiteral("Alpha Editor"));

        // An executable file instead of a listed application.
        w.events.clear();
        QTest::mouseClick(w.child<QPushButton>("chooseApp"), Qt::LeftButton);
        chooser = w.editor->applicationChooser();
        QVERIFY(chooser);
        chooser->setFilePanel(
            [](QWidget *, const QString &, const QString &) { return QStringLiteral("/bin/sh"); });
        // A file picked in the panel is taken at once, with no click on confirm.
        QTest::mouseClick(chooser->findChild<QPushButton *>("chooseFile"), Qt::LeftButton);
        QCOMPARE(w.editor->app(), std::optional<QString>(QStringLiteral("/bin/sh")));
        QCOMPARE(w.label("appName"), QStringLiteral("sh"));
        QCOMPARE(w.events, QStringList{"edited"});

        // Cancel changes nothing.
        w.events.clear();
        QTest::mouseClick(w.child<QPushButton>("chooseApp"), Qt::LeftButton);
        chooser = w.editor->applicationChooser();
        QVERIFY(chooser);
        QTest::mouseClick(chooser->findChild<QPushButton *>("cancel"), Qt::LeftButton);
        QCOMPARE(w.editor->app(), std::optional<QString>(QStringLiteral("/bin/sh")));
        QVERIFY(w.events.isEmpty());
    }

    // The chooser takes an application's entry or an executable file, nothing else.
    void chooserTakesOnlyApplications_data() {
        QTest::addColumn<QString>("file"); // in the test folder
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<bool>("taken");
        QTest::newRow("plain text") << "notes.txt" << QByteArray("x") << false << false;
        QTest::newRow("executable script")
            << "tool" << QByteArray("#!/bin/sh\necho hi\n") << true << true;
        QTest::newRow("script not executable")
            << "tool.sh" << QByteArray("#!/bin/sh\necho hi\n") << false << false;
        // A desktop entry needs no executable bit; its type counts. The Link entry in the next row
        // is refused although it has the same file ending.
        QTest::newRow("application entry")
            << "ed.desktop"
            << QByteArray("[Desktop Entry]\nType=Application\nName=Ed\nExec=ed %f\n") << false
            << true;
        QTest::newRow("link entry")
            << "site.desktop" << QByteArray("[Desktop Entry]\nType=Link\nName=S\nURL=https://x\n")
            << false << false;
        QTest::newRow("folder") << "Projects" << QByteArray() << false << false;
        QTest::newRow("missing file") << "gone" << QByteArray() << false << false;
    }

    void chooserTakesOnlyApplications() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, executable);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        if (file == u"Projects")
            QVERIFY(QDir(dir.path()).mkdir(file));
        else if (!content.isEmpty())
            QVERIFY(TestFiles::writeFile(path, content, executable));

        EditorWindow w;
        // Starting with an application already chosen shows that a refusal leaves the old choice
        // alone, which an empty start could not tell apart from clearing it.
        w.editor->setValues(OpenTargetKind::file, m_file, QString(), QStringLiteral("/bin/sh"));
        QVERIFY(w.show());
        QTest::mouseClick(w.child<QPushButton>("chooseApp"), Qt::LeftButton);
        // Becomes null when the chooser is deleted, which happens by itself once a pick has been
        // taken.
        QPointer<ApplicationChooser> chooser = w.editor->applicationChooser();
        QVERIFY(chooser);
        chooser->setFilePanel([&](QWidget *, const QString &, const QString &) { return path; });
        QTest::mouseClick(chooser->findChild<QPushButton *>("chooseFile"), Qt::LeftButton);
        // Looked up right after the click, before further events are handled. The test relies on
        // an accepted chooser still existing at this point and going away later.
        auto *refusal = chooser->findChild<QLabel *>("refusal");
        if (taken) {
            QCOMPARE(w.editor->app(), std::optional<QString>(path));
            QCOMPARE(w.events, QStringList{"edited"});
            QVERIFY(!refusal->isVisibleTo(chooser));
            QTRY_VERIFY(!w.editor->applicationChooser());
            return;
        }
        // Refused with a line naming the file; the chooser stays open for another pick.
        QCOMPARE(w.editor->app(), std::optional<QString>(QStringLiteral("/bin/sh")));
        QVERIFY(w.events.isEmpty());
        QVERIFY(refusal->isVisibleTo(chooser));
        // Names the file without its folder, since the expected text uses the short name and not
        // the full path.
        QCOMPARE(refusal->text(), QStringLiteral("“") + file +
                                      QStringLiteral("” is not an application. Choose an "
                                                     "application or an executable file."));
        QCOMPARE(refusal->textFormat(), Qt::PlainText);
        // The same chooser object must still be open, not a new one made for the next attempt.
        QCOMPARE(w.editor->applicationChooser(), chooser.data());
        QTest::mouseClick(chooser->findChild<QPushButton *>("cancel"), Qt::LeftButton);
    }

    // The chooser's own file panel opens beside the chosen executable and lists only
    // folders, desktop entries and executable files.
    void filePanelListsOnlyApplications() {
        // Four items are made, and notes.txt is the one that must not be listed: it is neither
        // executable nor a desktop entry.
        QTemporaryDir dir;
        QVERIFY(TestFiles::writeFile(dir.filePath("notes.txt"), "x"));
        QVERIFY(TestFiles::writeFile(dir.filePath("tool"), "#!/bin/sh\n", true));
        QVERIFY(TestFiles::writeFile(dir.filePath("ed.desktop"),
                                     "[Desktop Entry]\nType=Application\nName=Ed\nExec=ed\n"));
        QVERIFY(QDir(dir.path()).mkdir("Sub"));
        EditorWindow w;
        w.editor->setValues(OpenTargetKind::file, m_file, QString(), dir.filePath("tool"));
        QVERIFY(w.show());
        QTest::mouseClick(w.child<QPushButton>("chooseApp"), Qt::LeftButton);
        ApplicationChooser *chooser = w.editor->applicationChooser();
        QVERIFY(chooser);

        QString shownFolder;
        QStringList listed;
        // Queued before the click because the click does not return while the modal panel is open;
        // the timer then fires inside the panel's own event loop. If no panel is active, the
        // results stay empty and the comparisons below fail.
        QTimer::singleShot(0, [&] {
            auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!panel)
                return;
            shownFolder = panel->directory().absolutePath();
            // This is the name of the list inside Qt's own file dialog, so the test depends on
            // that dialog being used and not the platform's. If it is not found, names() returns
            // an empty list.
            auto *view = panel->findChild<QListView *>(QStringLiteral("listView"));
            const auto names = [&] {
                QStringList found;
                for (int row = 0; view && row < view->model()->rowCount(view->rootIndex()); ++row)
                    found << view->model()->index(row, 0, view->rootIndex()).data().toString();
                // Makes the result independent of the view's order. Capitals sort before small
                // letters, hence "Sub" before "ed.desktop".
                found.sort();
                return found;
            };
            // The dialog's model reads the folder in the background, so rows arrive over time.
            // Running out of time is not checked here, because the comparison of the list would
            // then fail.
            QTest::qWaitFor([&] { return names().size() >= 3; }, 5000);
            QTest::qWait(100); // a late row would show up now
            listed = names();
            // Ends the modal loop, without which the click below would never return.
            panel->reject();
        });
        QTest::mouseClick(chooser->findChild<QPushButton *>("chooseFile"), Qt::LeftButton);
        QCOMPARE(shownFolder, dir.path());
        QCOMPARE(listed, (QStringList{"Sub", "ed.desktop", "tool"}));
        QCOMPARE(w.editor->app(), std::optional<QString>(dir.filePath("tool")));
        QTest::mouseClick(chooser->findChild<QPushButton *>("cancel"), Qt::LeftButton);
    }

    // Choose…'s own panel opens in the folder of the current target.
    void choosePanelOpensBesideTheTarget() {
        EditorWindow w;
        w.editor->setValues(OpenTargetKind::file, m_file, QString(), std::nullopt);
        QVERIFY(w.show());
        QString shownFolder;
        // Has to be queued before the click, as in filePanelListsOnlyApplications, since the real
        // modal panel blocks until it is rejected.
        QTimer::singleShot(0, [&] {
            if (auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                shownFolder = panel->directory().absolutePath();
                panel->reject();
            }
        });
        QTest::mouseClick(w.child<QPushButton>("choose"), Qt::LeftButton);
        QCOMPARE(shownFolder, m_dir.path());
        QCOMPARE(w.editor->targetPath(), m_file);
        QVERIFY(w.events.isEmpty());
    }

    // The file panels start beside what is chosen already, else at home: never in the
    // folder the application was started from.
    void panelsStartBesideTheChoice_data() {
        // The same value serves as the target path and as the application, so one table covers
        // both panels.
        QTest::addColumn<QString>("chosen"); // "-" for none
        QTest::addColumn<QString>("start");
        const QString home = QDir::homePath();
        QTest::newRow("nothing") << "-" << home;
        QTest::newRow("empty") << "" << home;
        QTest::newRow("existing file") << m_file << m_dir.path();
        QTest::newRow("folder: the one holding it") << m_folder << m_dir.path();
        // The file may be gone as long as its folder exists.
        QTest::newRow("missing file in a folder") << m_dir.filePath("gone.txt") << m_dir.path();
        // The search does not climb to the nearest folder that exists, which would be the root
        // here; it falls back to home.
        QTest::newRow("missing folder") << "/no/such/folder/x" << home;
        // Resolving this against the working directory would open the panel in the folder the
        // program was started from.
        QTest::newRow("relative path") << "notes.txt" << home;
        QTest::newRow("tilde") << "~/notes.txt" << home;
        QTest::newRow("an entry's id") << "ed.desktop" << home;
    }

    void panelsStartBesideTheChoice() {
        QFETCH(QString, chosen);
        QFETCH(QString, start);
        const std::optional<QString> value =
            chosen == u"-" ? std::nullopt : std::optional<QString>(chosen);
        EditorWindow w;
        // With "-" the path becomes empty and the application is left unset.
        w.editor->setValues(OpenTargetKind::file, value.value_or(QString()), QString(), value);
        QVERIFY(w.show());
        QCOMPARE(w.editor->panelStartFolder(), start);

        // The chooser's file panel, for the application chosen so far.
        QTest::mouseClick(w.child<QPushButton>("chooseApp"), Qt::LeftButton);
        ApplicationChooser *chooser = w.editor->applicationChooser();
        QVERIFY(chooser);
        QString asked;
        // The third argument is the folder the panel should open in. The empty answer counts as
        // cancelled, so the chooser stays open for the click on cancel below.
        chooser->setFilePanel([&](QWidget *, const QString &, const QString &folder) {
            asked = folder;
            return std::optional<QString>();
        });
        QTest::mouseClick(chooser->findChild<QPushButton *>("chooseFile"), Qt::LeftButton);
        QCOMPARE(asked, start);
        QTest::mouseClick(chooser->findChild<QPushButton *>("cancel"), Qt::LeftButton);
    }

    // Changes the language while the window is open, with no new setValues or refresh call. "nope"
    // has no scheme, so the hint is showing and its text must change too.
    void retranslatesInPlace() {
        EditorWindow w;
        QVERIFY(w.show());
        QTest::mouseClick(w.child<QToolButton>("kindUrl"), Qt::LeftButton);
        QTest::keyClicks(w.child<QLineEdit>("url"), QStringLiteral("nope"));
        LocalizationManager::shared().setLanguage(Language::simplifiedChinese);
        QCOMPARE(w.child<QToolButton>("kindFolder")->text(), QStringLiteral("文件夹"));
        QCOMPARE(w.child<QLabel>("invalidUrl")->text(), QStringLiteral("请输入有效的网址"));
        QCOMPARE(w.label("appName"), QStringLiteral("默认应用"));
        QCOMPARE(w.editor->urlText(), QStringLiteral("nope")); // input kept
    }
};

// The .moc file included below holds the generated code for the Q_OBJECT class. It has to be
// included after the class because the class is defined in a source file and not in a header.
REGISTER_TEST(OpenTargetEditorTest, "open_target_editor")
#include "tst_open_target_editor.moc"
