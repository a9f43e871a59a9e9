#include "shell/AutoUpdater.h"

#include "BuildConfig.h"
#include "shell/InstallScript.h"
#include "shell/UpdateChecker.h"
#include "shell/UpdateSignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

const QString zipName = QStringLiteral("ZurazIrovevev-update.zip");
const QString extractedName = QStringLiteral("ZurazIrovevev-update-extracted");
const QString scriptName = QStringLiteral("zurazirovevev_install.sh");
const QString scriptNotWritten = QStringLiteral("The install script could not be written");

bool isSuccess(const QVariant &status) {
    return status.isValid() && status.toInt() >= 200 && status.toInt() < 300;
}

struct PrepareInput {
    QString workFolder;
    QString zipPath;
    QByteArray signature;
    QByteArray publicKey;
    QString current;
    QString executable;
    int delaySeconds = 2;
};

struct Prepared {
    QString scriptPath;
    QString error;
};

// Writes the rest after a short write, so a failure ends in the error that caused
// it (a full disk, say) rather than in a bare short count.
bool writeAll(QFileDevice &file, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += qsizetype(n);
    }
    return true;
}

QString writeError(const QFileDevice &file) {
    const QString error = file.errorString();
    return error.isEmpty() ? scriptNotWritten : error;
}

// Off the main thread: nothing of the download is unpacked before its
// signature holds, and nothing is written outside the attempt's folder.
Prepared prepareInstall(const PrepareInput &in) {
    {
        QFile zip(in.zipPath);
        if (!zip.open(QIODevice::ReadOnly))
            return {.error = zip.errorString()};
        const qint64 size = zip.size();
        QByteArray copy;
        QByteArrayView data;
        if (const uchar *mapped = size > 0 ? zip.map(0, size) : nullptr) {
            data = QByteArrayView(reinterpret_cast<const char *>(mapped), size);
        } else if (size > 0) {
            // What was really read is checked, so a short read fails the signature.
            copy = zip.readAll();
            data = copy;
        }
        if (!UpdateSignature::verify(data, in.signature, in.publicKey))
            return {.error = QString::fromLatin1(AutoUpdater::signatureMessage)};
    }

    const QString extracted = in.workFolder + QLatin1Char('/') + extractedName;
    if (::mkdir(QFile::encodeName(extracted).constData(), 0700) != 0)
        return {.error = QString::fromLocal8Bit(std::strerror(errno))};

    QProcess unzip;
    // unzip asks on standard input about clashing entries; it must get an answer.
    unzip.setStandardInputFile(QProcess::nullDevice());
    unzip.setStandardOutputFile(QProcess::nullDevice());
    unzip.setStandardErrorFile(QProcess::nullDevice());
    unzip.start(QStringLiteral("/usr/bin/unzip"),
                {QStringLiteral("-q"), in.zipPath, QStringLiteral("-d"), extracted});
    if (!unzip.waitForStarted(-1))
        return {.error = unzip.errorString()};
    unzip.waitForFinished(-1);
    if (unzip.exitStatus() != QProcess::NormalExit)
        return {.error = unzip.errorString()};
    if (unzip.exitCode() != 0)
        return {.error = AutoUpdater::unzipFailedMessage(unzip.exitCode())};

    const std::optional<QString> found = InstallScript::newBundle(extracted);
    if (!found)
        return {.error = QString::fromLatin1(AutoUpdater::noAppMessage)};
    // A bundle without the program would leave nothing to reopen.
    const QFileInfo program(*found + QLatin1Char('/') + in.executable);
    if (!program.isFile() || !program.isExecutable())
        return {.error = AutoUpdater::missingProgramMessage(in.executable)};

    // The new bundle takes the running one's place under the running one's name, so
    // nothing else beside it is ever touched, whatever the release calls its bundle.
    const QString parent = QFileInfo(in.current).absolutePath();
    const QString name = QFileInfo(in.current).fileName();
    const QString tag = QString::number(QRandomGenerator::global()->generate64(), 36);
    InstallScript::Plan plan{
        .current = in.current,
        .newBundle = *found,
        .extracted = extracted,
        .zip = in.zipPath,
        .workFolder = in.workFolder,
        .staging = parent + QStringLiteral("/.") + name + QStringLiteral(".new-") + tag,
        .backup = parent + QStringLiteral("/.") + name + QStringLiteral(".old-") + tag,
        .executable = in.executable,
        .delaySeconds = in.delaySeconds,
    };

    const QString scriptPath = in.workFolder + QLatin1Char('/') + scriptName;
    // All or nothing: unbuffered, so a full disk shows at the write itself and not
    // only at the commit, which would otherwise leave a short script to be run.
    const QByteArray text = InstallScript::build(plan).toUtf8();
    QSaveFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {.error = writeError(script)};
    if (!writeAll(script, text) || !script.flush()) {
        const QString error = writeError(script);
        script.cancelWriting();
        return {.error = error};
    }
    if (!script.commit())
        return {.error = writeError(script)};
    if (QFileInfo(scriptPath).size() != text.size()) {
        QFile::remove(scriptPath);
        return {.error = scriptNotWritten};
    }
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                      QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    QFile file(scriptPath);
    if (!file.setPermissions(mode))
        return {.error = file.errorString()};
    return {.scriptPath = scriptPath};
}

} // namespace

struct AutoUpdater::Attempt {
    QUrl releaseURL;
    QString current;
    QString executable;
    QString workFolder;
    QString zipPath;
    QFile zip;
    QString writeError;
    QNetworkReply *reply = nullptr;
    QByteArray signature;
    bool signatureTooLong = false;
    bool preparing = false; // the worker is unpacking in the folder
    bool launched = false;

    // Adds the next part of the download to the zip; false, with the reason in
    // writeError, when it would pass `limit` or cannot be written.
    bool keep(const QByteArray &chunk, qint64 limit) {
        if (zip.pos() + chunk.size() > limit)
            writeError = QString::fromLatin1(tooLargeMessage);
        else if (!writeAll(zip, chunk))
            writeError = zip.errorString();
        return writeError.isEmpty();
    }

    ~Attempt() {
        if (reply) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
        zip.close();
        // After a failure or an abandoned attempt nothing of it stays behind; a
        // started script removes the folder itself.
        if (!launched && !workFolder.isEmpty())
            QDir(workFolder).removeRecursively();
    }
};

QString AutoUpdater::unzipFailedMessage(int exitStatus) {
    return QStringLiteral("Unzip failed (exit %1)").arg(exitStatus);
}

QString AutoUpdater::missingProgramMessage(const QString &relativePath) {
    return QStringLiteral("The downloaded application has no program at %1").arg(relativePath);
}

AutoUpdater::Options AutoUpdater::Options::defaults() {
    Options o;
    o.executablePath = QCoreApplication::applicationFilePath();
    o.publicKey = QByteArray(BuildConfig::updatePublicKey);
    o.temporaryFolder = QDir::tempPath();
    o.startDetached = [](const QString &program, const QStringList &arguments, QString *error) {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // Qt starts a detached program in a session of its own, so it survives
        // the application's exit.
        if (process.startDetached())
            return true;
        if (error)
            *error = process.errorString();
        return false;
    };
    o.quit = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    return o;
}

AutoUpdater::AutoUpdater(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this)) {}

AutoUpdater::~AutoUpdater() = default;

AutoUpdater &AutoUpdater::shared() {
    // Lives until the process ends.
    static AutoUpdater *updater = new AutoUpdater(Options::defaults());
    return *updater;
}

QUrl AutoUpdater::signatureURL(const QUrl &releaseURL) {
    QUrl url = releaseURL;
    url.setFragment(QString());
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::StrictMode);
    return url;
}

void AutoUpdater::setState(const State &state) {
    m_state = state;
    // A copy: the observer may replace itself while it runs.
    if (const auto observer = onStateChange)
        observer(state);
}

void AutoUpdater::dropAttempt() {
    ++m_epoch;
    // The worker may still be writing in the folder: it goes once the worker is done.
    if (m_attempt && m_attempt->preparing)
        m_abandoned.push_back(std::move(m_attempt));
    m_attempt.reset();
}

void AutoUpdater::fail(QString message) {
    dropAttempt();
    setState(State::failed(message));
}

void AutoUpdater::resetToIdle() {
    dropAttempt();
    setState(State::idle());
}

QNetworkReply *AutoUpdater::startTransfer(const QUrl &url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(m_options.stallTimeoutMs);
    return m_network->get(request);
}

void AutoUpdater::install(const QUrl &from) {
    if (m_state.kind != State::Kind::idle)
        return;
    const quint64 epoch = m_epoch;
    setState(State::downloading(0));
    // The observer may have reset the updater while it ran.
    if (m_epoch != epoch)
        return;

    const std::optional<QString> bundle = InstallScript::runningBundle(m_options.executablePath);
    if (!bundle) {
        fail(QString::fromLatin1(notBundledMessage));
        return;
    }
    if (!UpdateChecker::isUsableAddress(from)) {
        fail(QString::fromLatin1(downloadFailedMessage));
        return;
    }

    auto attempt = std::make_unique<Attempt>();
    attempt->releaseURL = from;
    attempt->current = *bundle;
    attempt->executable =
        QDir(*bundle).relativeFilePath(QFileInfo(m_options.executablePath).absoluteFilePath());

    // A fresh folder only this user can enter, so nobody can plant or swap files.
    QTemporaryDir work(m_options.temporaryFolder + QStringLiteral("/ZurazIrovevev-update-XXXXXX"));
    if (!work.isValid()) {
        fail(work.errorString());
        return;
    }
    work.setAutoRemove(false);
    attempt->workFolder = work.path();
    QFile::setPermissions(attempt->workFolder, QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadUser |
                                                   QFile::WriteUser | QFile::ExeUser);
    attempt->zipPath = attempt->workFolder + QLatin1Char('/') + zipName;
    attempt->zip.setFileName(attempt->zipPath);
    // Unbuffered, so a full disk shows at the write that hits it.
    if (!attempt->zip.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        fail(attempt->zip.errorString());
        return;
    }

    Attempt *a = attempt.get();
    m_attempt = std::move(attempt);
    QNetworkReply *reply = startTransfer(from);
    a->reply = reply;
    const qint64 limit = m_options.maxDownloadBytes;
    connect(reply, &QIODevice::readyRead, this, [a, reply, limit] {
        const QByteArray chunk = reply->readAll();
        if (a->writeError.isEmpty() && !a->keep(chunk, limit))
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, a, reply, limit](qint64 received,
                                                                                    qint64 total) {
        // An announced size past the limit ends the transfer before it is made.
        if (total > limit && a->writeError.isEmpty()) {
            a->writeError = QString::fromLatin1(tooLargeMessage);
            reply->abort();
            return;
        }
        if (m_state.kind != State::Kind::downloading)
            return;
        const double fraction =
            total > 0 ? std::clamp(double(received) / double(total), 0.0, 1.0) : 0.0;
        if (fraction != m_state.fraction)
            setState(State::downloading(fraction));
    });
    connect(reply, &QNetworkReply::finished, this, [this, a] { downloadFinished(a); });
}

void AutoUpdater::downloadFinished(Attempt *a) {
    QNetworkReply *reply = a->reply;
    a->reply = nullptr;
    reply->deleteLater();
    if (reply->bytesAvailable() > 0 && a->writeError.isEmpty())
        a->keep(reply->readAll(), m_options.maxDownloadBytes);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!a->writeError.isEmpty())
        return fail(a->writeError);
    // An error page is no release, whatever its body holds.
    if (status.isValid() && !isSuccess(status))
        return fail(QString::fromLatin1(downloadFailedMessage));
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return fail(QString::fromLatin1(timedOutMessage));
    if (reply->error() != QNetworkReply::NoError)
        return fail(reply->errorString());
    if (!isSuccess(status))
        return fail(QString::fromLatin1(downloadFailedMessage));
    if (!a->zip.flush())
        return fail(a->zip.errorString());
    a->zip.close();

    const quint64 epoch = m_epoch;
    setState(State::installing());
    // The observer may have reset the updater, and so deleted this attempt.
    if (m_epoch != epoch)
        return;

    QNetworkReply *sig = startTransfer(signatureURL(a->releaseURL));
    a->reply = sig;
    connect(sig, &QIODevice::readyRead, this, [a, sig] {
        a->signature += sig->readAll();
        if (a->signature.size() > AutoUpdater::maxSignatureBytes) {
            a->signatureTooLong = true;
            sig->abort();
        }
    });
    connect(sig, &QNetworkReply::finished, this, [this, a] { signatureFinished(a); });
}

void AutoUpdater::signatureFinished(Attempt *a) {
    QNetworkReply *reply = a->reply;
    a->reply = nullptr;
    reply->deleteLater();
    if (!a->signatureTooLong) {
        a->signature += reply->readAll();
        a->signatureTooLong = a->signature.size() > maxSignatureBytes;
    }
    // No signature is a bad signature.
    if (a->signatureTooLong || reply->error() != QNetworkReply::NoError ||
        !isSuccess(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute)))
        return fail(QString::fromLatin1(signatureMessage));

    const PrepareInput input{
        .workFolder = a->workFolder,
        .zipPath = a->zipPath,
        .signature = a->signature,
        .publicKey = m_options.publicKey,
        .current = a->current,
        .executable = a->executable,
        .delaySeconds = m_options.scriptDelaySeconds,
    };
    auto *watcher = new QFutureWatcher<Prepared>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, a, watcher] {
        watcher->deleteLater();
        a->preparing = false;
        if (m_attempt.get() != a) {
            std::erase_if(m_abandoned, [a](const auto &old) { return old.get() == a; });
            return;
        }
        const Prepared result = watcher->result();
        prepared(a, result.scriptPath, result.error);
    });
    a->preparing = true;
    watcher->setFuture(QtConcurrent::run([input] { return prepareInstall(input); }));
}

void AutoUpdater::prepared(Attempt *a, const QString &scriptPath, const QString &error) {
    if (!error.isEmpty())
        return fail(error);
    QString startError;
    if (!m_options.startDetached(QStringLiteral("/bin/bash"), {scriptPath}, &startError))
        return fail(startError.isEmpty() ? QStringLiteral("Could not start the install script")
                                         : startError);
    a->launched = true;
    m_options.quit();
}
