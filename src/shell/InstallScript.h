#pragma once

#include <QString>

#include <optional>

// The pieces of a self-update that touch the file system: where the bundles
// are, and the bash script that swaps them once the application has quit.
namespace InstallScript {

// The nearest ancestor folder of the running executable whose name ends in
// ".app" (with a name before it); none for a system or build-tree install.
std::optional<QString> runningBundle(const QString &executablePath);

// The first entry of `folder`, in name order, that is a real directory (not a
// link) named <something>.app; none when there is no such entry.
std::optional<QString> newBundle(const QString &folder);

// Every path absolute. The script copies N to a staging name beside the
// running bundle, moves the running bundle aside, moves the copy into its place
// (C keeps its name, whatever N is called, so nothing else beside it is touched),
// and only then removes the old bundle; when a step fails, the old bundle goes
// back and is reopened. It then removes X, Z, itself and the work folder.
struct Plan {
    QString current;      // C: the running bundle, replaced in place
    QString newBundle;    // N: the new bundle in the extraction folder
    QString extracted;    // X: the extraction folder
    QString zip;          // Z: the downloaded release
    QString workFolder;   // the attempt's private folder holding X, Z and the script
    QString staging;      // beside C: the copy of N before the swap
    QString backup;       // beside C: the old bundle during the swap
    QString executable;   // the program inside a bundle, relative: "bin/zurazirovevev"
    int delaySeconds = 2; // time for the application to quit
};

// Lines joined by a single line feed, none after the last.
QString build(const Plan &plan);

} // namespace InstallScript
