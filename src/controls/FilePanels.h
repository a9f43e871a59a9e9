#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

// Where a file panel opens for a value that may name a file or folder: the folder that
// holds it when it is an absolute path and that folder exists, else the home folder.
// Never the folder the application happened to be started from.
inline QString filePanelStartFolder(const QString &path) {
    if (QDir::isAbsolutePath(path)) {
        const QFileInfo folder(QFileInfo(path).absolutePath());
        if (folder.isDir())
            return folder.absoluteFilePath();
    }
    return QDir::homePath();
}
