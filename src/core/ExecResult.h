#pragma once

#include <QString>

#include <cstdint>

// The outcome of one run of a bookmark's command.
struct ExecResult {
    QString output;
    int32_t exitCode = 0;

    bool succeeded() const { return exitCode == 0; }
    bool operator==(const ExecResult &) const = default;
};
