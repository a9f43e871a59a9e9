#pragma once

// Shared pieces of the editor and sheet tests: a store on a temporary file, a host
// window, typing a name, and opening and finding sheets.

#include "TestFiles.h"
#include "controls/OpenTargetEditor.h"
#include "core/BookmarkJson.h"
#include "core/BookmarkStore.h"
#include "core/Localization.h"
#include "management/Sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace EditorTests {

// A store holding exactly `nodes`, on a file in its own temporary folder.
struct TempStore {
    QTemporaryDir dir;
    std::unique_ptr<BookmarkStore> store;

    explicit TempStore(const BookmarkList &nodes = {}) {
        const QString path = dir.filePath(QStringLiteral("bookmarks.json"));
        TestFiles::writeFile(path, BookmarkJson::encode(nodes).value_or(QByteArray("[]")));
        store = std::make_unique<BookmarkStore>(path, Clock::system());
    }
    BookmarkStore &operator*() { return *store; }
    BookmarkStore *operator->() { return store.get(); }
};

// A top-level window holding `view`, shown and active, as the management window hosts
// its editors.
struct Host {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    explicit Host(QWidget *view) {
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window->resize(560, 700);
    }
    bool showActive() {
        window->show();
        QApplication::setActiveWindow(window.get());
        return QTest::qWaitForWindowActive(window.get());
    }
};

// The visible sheets of the application.
inline QList<SheetDialog *> openSheets() {
    QList<SheetDialog *> sheets;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *sheet = qobject_cast<SheetDialog *>(w); sheet && sheet->isVisible())
            sheets << sheet;
    return sheets;
}

// Makes a sheet the active window, so its buttons' shortcuts answer.
inline bool activate(QDialog *sheet) {
    if (!QTest::qWaitForWindowExposed(sheet))
        return false;
    sheet->activateWindow();
    QApplication::setActiveWindow(sheet);
    return QTest::qWaitForWindowActive(sheet);
}

// Replaces the name field's text as the user does: select all, then type.
inline void typeName(QWidget *view, const QString &text) {
    auto *field = view->findChild<QLineEdit *>(QStringLiteral("name"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Whether an editor shows its unsaved-changes note.
inline bool markerShown(QWidget *view) {
    return view->findChild<QLabel *>(QStringLiteral("unsaved"))->isVisibleTo(view);
}

// A fresh sheet of `size` over `parent`, active, as the management window opens it.
inline QPointer<QDialog> presentActive(QWidget *parent, QWidget *content, QSize size) {
    QPointer<QDialog> sheet = presentSheet(parent, content, size);
    if (!activate(sheet))
        qWarning("the sheet did not become active");
    return sheet;
}

// What the user does in the open-target editor, through its own controls.
namespace TargetInput {

inline OpenTargetEditor *in(QWidget *view) {
    return view->findChild<OpenTargetEditor *>(QStringLiteral("openTargetEditor"));
}
// Its kind picker, which empties path and URL.
inline void pickKind(QWidget *view, OpenTargetKind kind) {
    const char *names[] = {"kindFile", "kindFolder", "kindUrl"};
    in(view)->findChild<QAbstractButton *>(QString::fromLatin1(names[int(kind)]))->click();
}
// Choose… with the panel answering `path`.
inline void choose(QWidget *view, const QString &path) {
    in(view)->setTargetPanel([path](QWidget *, const QString &, bool) { return path; });
    in(view)->findChild<QAbstractButton *>(QStringLiteral("choose"))->click();
}
inline bool drop(QWidget *view, const QString &path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    return in(view)->handleDrop(&data);
}
inline QLineEdit *urlField(QWidget *view) {
    return in(view)->findChild<QLineEdit *>(QStringLiteral("url"));
}
// Typed at the end, one key at a time.
inline void typeUrl(QWidget *view, const QString &text) {
    urlField(view)->end(false);
    QTest::keyClicks(urlField(view), text);
}
// Pasted over the whole field: one edit.
inline void pasteUrl(QWidget *view, const QString &text) {
    QApplication::clipboard()->setText(text);
    urlField(view)->selectAll();
    urlField(view)->paste();
}

} // namespace TargetInput

inline void useEnglish() {
    LocalizationManager::shared().setLanguage(Language::english);
}

} // namespace EditorTests
