/*
 * Hands the path to the workspace along with a callback that opens a message box.
 */
#include "controls/RevealFile.h"

#include "core/Localization.h"
#include "platform/Workspace.h"

#include <QMessageBox>
#include <QWidget>

void revealFrom(QWidget *where, const QString &path) {
    Workspace::revealInFileManager(path, where, [where, path] {
        auto *box =
            new QMessageBox(QMessageBox::Information, L("revealInFinder"),
                            Lf("reveal.noFileManager", path), QMessageBox::Ok, where->window());
        box->setObjectName(QStringLiteral("noFileManager"));
        // Left to detect the format, the box could read a path as markup.
        box->setTextFormat(Qt::PlainText);
        // open() returns at once, so the box frees itself.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}
