#pragma once

#include "shell/FeedbackSender.h"
#include "shell/UpdateChecker.h"
#include "shell/UpdateInstaller.h"

#include <QString>

#include <functional>

class QObject;

// The code that talks to the network: the update check, the updater and the
// feedback post. It and what it needs (the network library, TLS, the crypto
// library) are kept out of the start-up: the application loads them from a module
// in the bundle's lib/ folder the first time one of them is used. A program that
// has the code linked in (tests, measurements) uses that instead.
namespace NetworkModule {

struct Services {
    // UpdateChecker::shared()'s checks.
    void (*checkIfNeeded)(UpdateChecker::Completion completion);
    void (*checkNow)(UpdateChecker::OutcomeCompletion completion);
    // AutoUpdater::shared().
    UpdateInstaller &(*updater)();
    // FeedbackSender::post, its finished() passed to `finished` for as long as
    // `receiver` lives; null when nothing was sent.
    FeedbackSender *(*postFeedback)(const FeedbackSender::Settings &settings,
                                    const FeedbackMessage &message, const QString &currentEmail,
                                    QObject *receiver, std::function<void(bool accepted)> finished);
};

// The file name of the module, and where the application looks for it: lib/
// beside the executable's bin/ folder.
QString fileName();
QString defaultPath();

// The services, loaded on the first call; null when the module cannot be loaded
// (the updates and the feedback then fail as they do without a server).
const Services *services();

// Loads the module at `path` and gives its services, or null with the reason.
const Services *load(const QString &path, QString *error = nullptr);

// The services of the code linked into this program, when it is.
const Services *linkedIn();

} // namespace NetworkModule

// The module's one entry point, also present where the code is linked in.
extern "C" const NetworkModule::Services *zurazirovevev_network_services();
