#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <variant>

class Preferences;

// The interface languages. Equality and hashing go by the raw value.
enum class Language { english, simplifiedChinese };

namespace Languages {
inline constexpr std::array<Language, 2> allCases{Language::english, Language::simplifiedChinese};
QString rawValue(Language language);                 // "en", "zh-Hans"; also the id
std::optional<Language> fromRaw(const QString &raw); // exact, case-sensitive
QString displayName(Language language);              // the same in both languages
// The first preferred-language tag starting with "zh" or "en" decides; English otherwise.
Language fromSystem(const QStringList &preferredLanguages);
Language fromSystem(); // the system's preferred languages
} // namespace Languages

// Holds the interface language, announces its changes and keeps the user's
// choice under "appLanguage". Texts are looked up through L() and Lf(), which any
// thread may call; the language is changed on the main thread.
class LocalizationManager : public QObject {
    Q_OBJECT
public:
    // Tests make their own; the application uses shared().
    LocalizationManager(Preferences &preferences, const QStringList &preferredLanguages);

    static LocalizationManager &shared();

    Language language() const { return m_language.load(std::memory_order_acquire); }
    // Announces even when the language is the current one, then stores the choice.
    void setLanguage(Language language);

    // Current table, then English, then the key itself.
    QString string(const QString &key) const;

signals:
    // Emitted after the new language is stored; connect queued to read texts in a later turn.
    void languageChanged(Language language);

private:
    Preferences &m_preferences;
    std::atomic<Language> m_language;
};

// One argument of Lf: an integer or a text.
struct FormatArg {
    std::variant<qint64, QString> value;
    FormatArg(int v) : value(qint64(v)) {}
    FormatArg(long v) : value(qint64(v)) {}
    FormatArg(long long v) : value(qint64(v)) {}
    FormatArg(unsigned v) : value(qint64(v)) {}
    FormatArg(const QString &v) : value(v) {}
    FormatArg(const char *v) : value(QString::fromUtf8(v)) {}
};

// printf-style "%d", "%@" and "%%" in one left-to-right pass. Inserted texts are
// never scanned again; a missing argument inserts nothing, an unknown conversion
// is copied as it stands.
QString formatText(const QString &format, std::initializer_list<FormatArg> args);

QString L(const QString &key);
QString L(const char *key);
QString Lf(const QString &key, std::initializer_list<FormatArg> args);

template <class... Args> QString Lf(const char *key, const Args &...args) {
    return Lf(QString::fromUtf8(key), {FormatArg(args)...});
}

// The two built-in tables, for lookup and for tests that compare them.
namespace StringTables {
struct TextEntry {
    std::string_view key;
    std::string_view text;
};
const QHash<QString, QString> &table(Language language);
std::size_t count();
const TextEntry *english();
const TextEntry *chinese();
} // namespace StringTables
