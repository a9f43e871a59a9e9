#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// What the rest of the shell sees of the updater: its state, its one observer, and
// the two things it is asked to do. The updater itself lives with the network code,
// which is loaded only when first needed.
class UpdateInstaller {
public:
    struct State {
        enum class Kind { idle, downloading, installing, failed };
        Kind kind = Kind::idle;
        double fraction = 0; // downloading: 0 to 1
        QString message;     // failed: fixed English

        static State idle() { return {}; }
        static State downloading(double fraction) {
            return {.kind = Kind::downloading, .fraction = fraction};
        }
        static State installing() { return {.kind = Kind::installing}; }
        static State failed(const QString &message) {
            return {.kind = Kind::failed, .message = message};
        }
        bool operator==(const State &) const = default;
    };

    virtual ~UpdateInstaller() = default;

    // The one observer; whoever starts an install stores its own here, and the
    // last writer receives all later states.
    std::function<void(const State &)> onStateChange;

    // Starts downloading and installing the zip at `from`; ignored unless idle.
    virtual void install(const QUrl &from) = 0;
    // Back to idle, reported; an attempt still under way is abandoned.
    virtual void resetToIdle() = 0;
    virtual State state() const = 0;
};
