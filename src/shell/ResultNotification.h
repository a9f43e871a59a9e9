#pragma once

#include "core/ExecRecord.h"

#include <QString>

// What the desktop is told about one run from the menu: a title naming the
// bookmark, the first lines of the output, a sound only for a failure, and the
// record's id as the identifier that comes back when the user clicks it.
struct ResultNotification {
    QString identifier;
    QString title;
    QString body;
    bool playSound = false;

    bool operator==(const ResultNotification &) const = default;

    // Composed on the main thread, in the language current at that moment.
    static ResultNotification compose(const ExecRecord &record);
    // Whether a finished run is worth a notification: it failed or printed something.
    static bool isWanted(const ExecRecord &record);
};
