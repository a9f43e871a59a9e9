/*
 * Picks the interface language once at construction, from the stored preference or else from the
 * system's language list, and holds it in an atomic that lookups read. L() and Lf() go through the
 * shared manager to its text lookup; Lf() then fills the placeholders of the text it got. A change
 * stores the atomic first, then emits the signal, then writes the preference, so a directly
 * connected slot already reads texts in the new language.
 */
#include "core/Localization.h"

#include "core/Preferences.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThread>

namespace {
const QString kLanguageKey = QStringLiteral("appLanguage");
}

namespace Languages {

// These strings are what setLanguage() saves and fromRaw() must recognise; changing one makes
// saved choices fall back to the system language.
QString rawValue(Language language) {
    return language == Language::simplifiedChinese ? QStringLiteral("zh-Hans")
                                                   : QStringLiteral("en");
}

std::optional<Language> fromRaw(const QString &raw) {
    if (raw == u"en")
        return Language::english;
    if (raw == u"zh-Hans")
        return Language::simplifiedChinese;
    return std::nullopt;
}

QString displayName(Language language) {
    return language == Language::simplifiedChinese ? QStringLiteral("简体中文")
                                                   : QStringLiteral("English");
}

Language fromSystem(const QStringList &preferredLanguages) {
    for (const QString &tag : preferredLanguages) {
        // Tags that start with neither prefix are skipped: fr-FR, zh-TW, en-US gives simplified
        // Chinese at the second tag.
        if (tag.startsWith(u"zh"))
            return Language::simplifiedChinese;
        if (tag.startsWith(u"en"))
            return Language::english;
    }
    return Language::english;
}

Language fromSystem() {
    return fromSystem(QLocale::system().uiLanguages());
}

} // namespace Languages

LocalizationManager::LocalizationManager(Preferences &preferences,
                                         const QStringList &preferredLanguages)
    : m_preferences(preferences) {
    std::optional<Language> stored;
    if (auto raw = preferences.string(kLanguageKey))
        stored = Languages::fromRaw(*raw);
    // A derived language is not written back; an invalid stored value is left alone.
    m_language.store(stored ? *stored : Languages::fromSystem(preferredLanguages));
    // Its queued signals must reach the main thread even if a worker made it first.
    if (auto *app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

LocalizationManager &LocalizationManager::shared() {
    // Never deleted, so no destructor runs at exit; a local static is initialised once even when
    // threads race to it.
    static LocalizationManager *manager =
        new LocalizationManager(Preferences::shared(), QLocale::system().uiLanguages());
    return *manager;
}

void LocalizationManager::setLanguage(Language language) {
    m_language.store(language, std::memory_order_release);
    emit languageChanged(language);
    m_preferences.set(kLanguageKey, Languages::rawValue(language));
}

QString LocalizationManager::string(const QString &key) const {
    const auto &current = StringTables::table(language());
    if (auto it = current.constFind(key); it != current.constEnd())
        return *it;
    const auto &english = StringTables::table(Language::english);
    if (auto it = english.constFind(key); it != english.constEnd())
        return *it;
    return key;
}

QString formatText(const QString &format, std::initializer_list<FormatArg> args) {
    QString out;
    out.reserve(format.size() + 16);
    auto next = args.begin();
    // Both %d and %@ take the next argument whatever its type, so a translation must keep the
    // arguments in the same order.
    auto takeText = [&]() -> QString {
        if (next == args.end())
            return {};
        const FormatArg &arg = *next++;
        if (const auto *i = std::get_if<qint64>(&arg.value))
            return QString::number(*i);
        return std::get<QString>(arg.value);
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A % at the very end has no conversion to read and is copied, as in "100%".
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar conv = format.at(i + 1);
        if (conv == u'%') {
            out += u'%';
            ++i;
        } else if (conv == u'd' || conv == u'@') {
            out += takeText();
            ++i;
        } else {
            // Only the % is copied here; the character after it goes through the next round, so
            // "%x" stays "%x".
            out += c;
        }
    }
    return out;
}

QString L(const QString &key) {
    return LocalizationManager::shared().string(key);
}
QString L(const char *key) {
    return L(QString::fromUtf8(key));
}

QString Lf(const QString &key, std::initializer_list<FormatArg> args) {
    return formatText(L(key), args);
}
