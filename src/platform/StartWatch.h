#pragma once

#include <QByteArray>

#include <sys/types.h>

// Watching a program just started for a failure at once: a program that ends badly
// this soon did not do what it was started for. QtCore and POSIX only, so the
// `open` program builds this file in as well.
struct StartWatch {
    bool ended = false;   // the program ended within the grace time (and was reaped)
    int status = 0;       // its wait status, when it ended
    QByteArray said;      // what it wrote to its error stream meanwhile (capped)
    int errorFd = -1;     // that stream, still open when it has not reached its end

    bool endedWell() const;

    // Waits up to `graceMs` for `pid` to end, reading `errorFd` (may be -1) meanwhile.
    static StartWatch watch(pid_t pid, int errorFd, int graceMs);
};
