#pragma once

#include <QString>
#include <QUrl>

// A release newer than the running version, as the update manifest names it.
struct UpdateInfo {
    QString version;
    QUrl releaseURL;

    bool operator==(const UpdateInfo &) const = default;
};
