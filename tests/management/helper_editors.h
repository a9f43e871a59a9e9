#pragma once

// Shared pieces of the editor and sheet tests: a store on a temporary file, a host
// window, and finding the open sheet.

#include "TestFiles.h"
#include "core/BookmarkJson.h"
#include "core/BookmarkStore.h"
#include "core/Localization.h"
#include "management/Sheet.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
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

inline void useEnglish() {
    LocalizationManager::shared().setLanguage(Language::english);
}

} // namespace EditorTests
