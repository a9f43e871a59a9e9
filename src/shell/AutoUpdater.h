#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// Installs a release the update check found: downloads the zip and its
// signature, checks the signature, unpacks the new bundle, writes the script
// that swaps the bundles once the application has quit, starts it and quits.
// Progress and failures go to one replaceable observer.
class AutoUpdater : public QObject {
    Q_OBJECT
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

    // What the updater works with; tests replace each piece.
    struct Options {
        // The running program; the bundle around it is what gets replaced.
        QString executablePath;
        // base64 of the 32 raw bytes of the release signing key; empty refuses all.
        QByteArray publicKey;
        // Each attempt makes its private folder in here.
        QString temporaryFolder;
        // A download or signature transfer that stays silent this long fails.
        int stallTimeoutMs = 60000;
        // A release larger than this is no release of ours; its transfer is cut off.
        qint64 maxDownloadBytes = 512 * 1024 * 1024;
        // How long the script waits for the application to quit.
        int scriptDelaySeconds = 2;
        // Starts a program that outlives the application; false with a message.
        std::function<bool(const QString &program, const QStringList &arguments, QString *error)>
            startDetached;
        // Ends the application once the script has started.
        std::function<void()> quit;

        // The running executable, the build's key, the system temporary folder,
        // a detached start in a session of its own, and a queued application quit.
        static Options defaults();
    };

    // The failure messages besides the system's error descriptions.
    static constexpr const char *downloadFailedMessage = "Download failed";
    static constexpr const char *noAppMessage = "No .app found in zip";
    static constexpr const char *signatureMessage =
        "The downloaded application failed the signature check";
    static constexpr const char *timedOutMessage = "The request timed out.";
    static constexpr const char *tooLargeMessage = "The download is larger than any release";
    // A detached signature is 64 bytes; a longer answer is cut off here.
    static constexpr qint64 maxSignatureBytes = 4096;
    static constexpr const char *notBundledMessage =
        "This copy of the application is not installed as a .app bundle, so it cannot "
        "update itself";
    static QString unzipFailedMessage(int exitStatus);
    static QString missingProgramMessage(const QString &relativePath);

    explicit AutoUpdater(Options options, QObject *parent = nullptr);
    ~AutoUpdater() override;

    static AutoUpdater &shared();

    // The one observer; whoever starts an install stores its own here, and the
    // last writer receives all later states.
    std::function<void(const State &)> onStateChange;

    // Starts downloading and installing the zip at `from`; ignored unless idle.
    void install(const QUrl &from);
    // Back to idle, reported; an attempt still under way is abandoned.
    void resetToIdle();
    State state() const { return m_state; }

    // The signature's address: the release path with ".sig" added.
    static QUrl signatureURL(const QUrl &releaseURL);

private:
    struct Attempt;

    void setState(const State &state);
    void dropAttempt();
    // By value: the message may belong to the attempt that failing deletes.
    void fail(QString message);
    QNetworkReply *startTransfer(const QUrl &url);
    void downloadFinished(Attempt *attempt);
    void signatureFinished(Attempt *attempt);
    void prepared(Attempt *attempt, const QString &scriptPath, const QString &error);

    Options m_options;
    State m_state;
    QNetworkAccessManager *m_network;
    std::unique_ptr<Attempt> m_attempt;
    std::vector<std::unique_ptr<Attempt>> m_abandoned;
    // Counts resets and failures, so code after a state report can tell
    // whether the observer ended the attempt it was working on.
    quint64 m_epoch = 0;
};
