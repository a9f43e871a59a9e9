/*
 * Asks the update server for its JSON manifest and turns the answer into failed, upToDate or
 * updateAvailable. checkIfNeeded and checkNow both end in fetch, whose finished handler stamps the
 * time and hands the body to evaluateManifest. That step and the version comparison work on their
 * arguments alone. The stamp in the preferences is what isDue reads later, so a manual check
 * postpones the next automatic one too.
 */
#include "shell/UpdateChecker.h"

#include "BuildConfig.h"
#include "core/AppIdentity.h"
#include "core/JsonSupport.h"
#include "core/Preferences.h"
#include "core/Timestamp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <chrono>
#include <limits>

namespace {

// A whole decimal integer: an optional sign, then ASCII digits only, within the
// signed 64-bit range. Anything else ("3-beta", " 2", "٣") is no number.
std::optional<qint64> parseWholeNumber(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text and a lone sign have no digits; without this test they would come out as 0.
    if (i == text.size())
        return std::nullopt;
    // The negative range reaches one further: 9223372036854775808 is allowed after a minus,
    // 9223372036854775807 otherwise.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const unsigned digit = c - u'0';
        // Tested before multiplying, so the new magnitude cannot pass the limit. For a positive
        // number at 922337203685477580, digit 7 gives a bound of 922337203685477580 and passes;
        // digit 8 gives 922337203685477579 and is refused.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return qint64(magnitude);
    // This magnitude has no positive qint64 to negate, so the minimum is returned directly.
    if (magnitude == quint64(std::numeric_limits<qint64>::max()) + 1)
        return std::numeric_limits<qint64>::min();
    return -qint64(magnitude);
}

std::optional<QString> textMember(const Json::Value &object, const char *name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// Preferences and clock are kept by reference and must outlive the checker. An empty running
// version counts as 0.
UpdateChecker::UpdateChecker(Preferences &preferences, const Clock &clock, const QUrl &manifestURL,
                             const QString &runningVersion, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_clock(clock), m_manifestURL(manifestURL),
      m_runningVersion(runningVersion.isEmpty() ? QStringLiteral("0") : runningVersion),
      m_network(new QNetworkAccessManager(this)) {}

UpdateChecker::~UpdateChecker() = default;

UpdateChecker &UpdateChecker::shared() {
    // Lives until the process ends; made on the main thread like the other shared objects.
    static UpdateChecker *checker = new UpdateChecker(Preferences::shared(), Clock::system(),
                                                      defaultManifestURL(), AppIdentity::version());
    return *checker;
}

QUrl UpdateChecker::defaultManifestURL() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromUtf8(BuildConfig::updateHost));
    url.setPath(QStringLiteral("/zurazirovevev/version.json"));
    return url;
}

bool UpdateChecker::isUsableAddress(const QUrl &url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Failed and upToDate both reach the completion as nothing; only checkNow lets a caller tell them
// apart.
void UpdateChecker::checkIfNeeded(Completion completion) {
    if (isDue(m_preferences, m_clock)) {
        fetch([completion](const Outcome &outcome) { completion(outcome.update); });
        return;
    }
    completion(std::nullopt);
}

void UpdateChecker::checkNow(OutcomeCompletion completion) {
    fetch(std::move(completion));
}

// With an unusable address the completion runs before fetch returns; otherwise it runs from the
// finished handler. The checker is the connection's context object, so once it is destroyed the
// handler no longer runs.
void UpdateChecker::fetch(OutcomeCompletion completion) {
    // A bad address is the one failure before a request: no request, no stamp.
    if (!isUsableAddress(m_manifestURL)) {
        completion(Outcome{});
        return;
    }
    QNetworkRequest request(m_manifestURL);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(requestTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, completion] {
        // The reply is still emitting its signal here, so it is deleted in a later turn; its body
        // can still be read below.
        reply->deleteLater();
        // Every answer, failures included, postpones the next automatic check.
        m_preferences.set(QString::fromLatin1(lastCheckedKey), m_clock.now().unixSeconds());
        // Qt reports 4xx and 5xx as errors too; only an answer without any HTTP
        // status is a transport failure. The status itself is not looked at.
        const bool transportError =
            reply->error() != QNetworkReply::NoError &&
            !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (transportError) {
            completion(Outcome{});
            return;
        }
        completion(evaluateManifest(reply->readAll(), m_runningVersion));
    });
}

UpdateChecker::Outcome UpdateChecker::evaluateManifest(const QByteArray &body,
                                                       const QString &runningVersion) {
    const std::optional<Json::Value> manifest = Json::parse(body);
    if (!manifest || !manifest->is_object())
        return {};
    const std::optional<QString> version = textMember(*manifest, "version");
    if (!version)
        return {};

    // The architecture's own address wins. The top-level one is used only when that entry is
    // missing, is no object or has no text "url"; an unusable address there is not replaced.
    std::optional<QString> address;
    const auto arch = manifest->find(architectureKey);
    if (arch != manifest->end() && arch->is_object())
        address = textMember(*arch, "url");
    if (!address)
        address = textMember(*manifest, "url");
    // Checked before the versions are compared, so a manifest without a usable address is failed
    // even when it names the running version.
    const QUrl releaseURL(address.value_or(QString()), QUrl::StrictMode);
    if (!isUsableAddress(releaseURL))
        return {};

    const QString running = runningVersion.isEmpty() ? QStringLiteral("0") : runningVersion;
    if (!isNewer(*version, running))
        return {.status = Outcome::Status::upToDate};
    return {.status = Outcome::Status::updateAvailable,
            .update = UpdateInfo{.version = *version, .releaseURL = releaseURL}};
}

// Pieces that are no whole number are dropped, not read as 0, and later ones move up: "1.3-beta.2"
// gives 1, 2.
std::vector<qint64> UpdateChecker::versionNumbers(const QString &version) {
    std::vector<qint64> numbers;
    for (QStringView piece : QStringView(version).split(u'.', Qt::SkipEmptyParts)) {
        if (const std::optional<qint64> n = parseWholeNumber(piece))
            numbers.push_back(*n);
    }
    return numbers;
}

bool UpdateChecker::isNewer(const QString &version, const QString &than) {
    const std::vector<qint64> a = versionNumbers(version);
    const std::vector<qint64> b = versionNumbers(than);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // The shorter list is padded with zeros, so 1.2 equals 1.2.0. Numbers are compared, not
        // text, so 1.10 is newer than 1.9.
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}
