#pragma once

#include "core/Preferences.h"
#include "core/Timestamp.h"
#include "shell/UpdateInfo.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QTimer;

// Reads the update manifest from the update server and tells whether it names a
// release newer than the running version. Automatic checks go through a daily
// gate kept in the preferences; the settings window checks at once.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    using UpdateInfo = ::UpdateInfo;
    // Gets a newer release, or nothing for every other answer.
    using Completion = std::function<void(std::optional<UpdateInfo>)>;

    // What a manual check found; a failure must not read as "up to date".
    struct Outcome {
        enum class Status { upToDate, updateAvailable, failed };
        Status status = Status::failed;
        std::optional<UpdateInfo> update; // set only with updateAvailable

        bool operator==(const Outcome &) const = default;
    };
    using OutcomeCompletion = std::function<void(const Outcome &)>;

    static constexpr const char *lastCheckedKey = "updateCheck.lastChecked";
    static constexpr double checkInterval = 86400; // seconds
    static constexpr int timerIntervalSeconds = 3600;
    static constexpr int requestTimeoutMs = 15000;
    // The only architecture entry this build reads.
    static constexpr const char *architectureKey = "x86_64";

    UpdateChecker(Preferences &preferences, const Clock &clock, const QUrl &manifestURL,
                  const QString &runningVersion, QObject *parent = nullptr);
    ~UpdateChecker() override;

    // The shared preferences, the wall clock and the build's update host.
    static UpdateChecker &shared();
    // https://<update host>/zurazirovevev/version.json
    static QUrl defaultManifestURL();

    // Fetches only when more than a day has passed since the last answer;
    // otherwise calls back at once, on the caller's thread, with nothing.
    void checkIfNeeded(Completion completion);
    // Whether more than a day has passed since the last answer recorded in
    // `preferences`. Inline: the shell asks it before it loads the network code.
    static bool isDue(const Preferences &preferences, const Clock &clock);
    // Fetches at once, with no gate.
    void checkNow(OutcomeCompletion completion);

    // The pure steps of an answer, public for tests.
    static Outcome evaluateManifest(const QByteArray &body, const QString &runningVersion);
    static bool isNewer(const QString &version, const QString &than);
    static std::vector<qint64> versionNumbers(const QString &version);
    // An absolute https address with a host.
    static bool isUsableAddress(const QUrl &url);

private:
    void fetch(OutcomeCompletion completion);

    Preferences &m_preferences;
    const Clock &m_clock;
    QUrl m_manifestURL;
    QString m_runningVersion;
    QNetworkAccessManager *m_network;
};

inline bool UpdateChecker::isDue(const Preferences &preferences, const Clock &clock) {
    const double last = preferences.number(QString::fromLatin1(lastCheckedKey)).value_or(0);
    return clock.now().unixSeconds() - last > checkInterval;
}
