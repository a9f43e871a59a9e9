/*
 * Fills the function table through which callers reach the network code. Its entries forward to
 * shared objects or to FeedbackSender, and the exported function returns its address.
 */
#include "shell/AutoUpdater.h"
#include "shell/FeedbackSender.h"
#include "shell/NetworkModule.h"
#include "shell/UpdateChecker.h"

namespace {

void checkIfNeeded(UpdateChecker::Completion completion) {
    UpdateChecker::shared().checkIfNeeded(std::move(completion));
}

void checkNow(UpdateChecker::OutcomeCompletion completion) {
    UpdateChecker::shared().checkNow(std::move(completion));
}

UpdateInstaller &updater() {
    return AutoUpdater::shared();
}

FeedbackSender *postFeedback(const FeedbackSender::Settings &settings,
                             const FeedbackMessage &message, const QString &currentEmail,
                             QObject *receiver, std::function<void(bool)> finished) {
    FeedbackSender *sender = FeedbackSender::post(settings, message, currentEmail);
    // With a null sender `finished` is never called, so the caller has to handle that result
    // itself.
    if (sender)
        QObject::connect(sender, &FeedbackSender::finished, receiver, std::move(finished));
    return sender;
}

const NetworkModule::Services kServices{
    .checkIfNeeded = &checkIfNeeded,
    .checkNow = &checkNow,
    .updater = &updater,
    .postFeedback = &postFeedback,
};

} // namespace

// C linkage keeps the name unmangled, as load() resolves it by that exact string.
extern "C" __attribute__((visibility("default"))) const NetworkModule::Services *
zurazirovevev_network_services() {
    return &kServices;
}
