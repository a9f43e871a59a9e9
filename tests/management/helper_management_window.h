#pragma once

// A management window over a store of its own in a temporary folder, hosted in a
// plain window of the application's size, and small trees to fill it with.

#include "TestFiles.h"
#include "controls/CommandTextEditor.h"
#include "core/BookmarkJson.h"
#include "core/BookmarkStore.h"
#include "management/ManagementView.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace ManagementWindowTest {

inline QUuid idOf(const QString &name) {
    static const QUuid ns =
        QUuid::fromString(QStringLiteral("{1d9f0c5e-3b52-4c3e-9a4b-5b0a7f6e2d11}"));
    return QUuid::createUuidV5(ns, name);
}

inline BookmarkNode item(const QString &name, const QString &command = QString()) {
    return BookmarkItem{.id = idOf(name),
                        .name = name,
                        .command = command.isEmpty() ? QStringLiteral("echo ") + name : command,
                        .actionType = BookmarkItem::ActionType::shell,
                        .lastAccessedAt = Timestamp{1000}};
}

inline BookmarkNode folder(const QString &name, BookmarkList children = {}) {
    return BookmarkFolder{.id = idOf(name), .name = name, .children = std::move(children)};
}

// Folder A{item a1, folder B{item b1}}, then item t at the top level.
inline BookmarkList sampleTree() {
    return {folder("A", {item("a1"), folder("B", {item("b1")})}), item("t")};
}

inline QSet<QUuid> ids(std::initializer_list<const char *> names) {
    QSet<QUuid> set;
    for (const char *n : names)
        set.insert(idOf(QString::fromUtf8(n)));
    return set;
}

// Lets every queued render and deferred deletion run.
inline void pump() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct Window {
    QTemporaryDir dir;
    FixedClock clock{Timestamp{800000000}};
    std::unique_ptr<BookmarkStore> store;
    std::unique_ptr<QWidget> host;
    ManagementView *view = nullptr;

    QString path() const { return dir.filePath(QStringLiteral("bookmarks.json")); }

    // Writes `tree` first; without one the store finds whatever the file holds.
    explicit Window(const std::optional<BookmarkList> &tree = sampleTree(),
                    const QByteArray &rawFile = {}) {
        if (tree) {
            if (const auto bytes = BookmarkJson::encode(*tree))
                TestFiles::writeFile(path(), *bytes);
        } else if (!rawFile.isNull()) {
            TestFiles::writeFile(path(), rawFile);
        }
        store = std::make_unique<BookmarkStore>(path(), clock);
        host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new ManagementView(*store);
        layout->addWidget(view);
        host->resize(760, 780);
        host->show();
        pump();
    }
    ~Window() {
        host.reset();
        pump();
    }

    // The tree as a new store reads it from the file.
    BookmarkList reloaded() const { return BookmarkStore(path(), clock).root(); }

    template <class T> T *find(const char *name) const {
        return host->findChild<T *>(QString::fromUtf8(name));
    }
    // A child of the open sheet.
    template <class T> T *inSheet(const char *name) const {
        QDialog *sheet = view->sheet();
        return sheet ? sheet->findChild<T *>(QString::fromUtf8(name)) : nullptr;
    }
};

// Types as the user does, into a field of a sheet or an editor.
inline void typeText(QLineEdit *field, const QString &text) {
    QVERIFY(field);
    QTest::keyClicks(field, text);
}
inline void typeText(CommandTextEditor *editor, const QString &text) {
    QVERIFY(editor);
    QTest::keyClicks(editor->textView(), text);
}
inline void clickEnabled(QPushButton *button) {
    QVERIFY(button);
    QVERIFY(button->isVisibleTo(button->window()));
    QVERIFY(button->isEnabled());
    button->click();
}

} // namespace ManagementWindowTest
