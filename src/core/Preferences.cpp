/*
 * Wraps one INI file in typed getters that return nothing for an absent key or, for numbers, a
 * value that does not convert. Each change is followed by a sync, which writes the file and also
 * takes in changes made there by other processes.
 */
#include "core/Preferences.h"

#include "core/AppIdentity.h"

#include <QStandardPaths>

Preferences::Preferences(const QString &path)
    : m_settings(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

Preferences::~Preferences() = default;

QString Preferences::defaultPath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QLatin1Char('/') + AppIdentity::bundleIdentifier() + QStringLiteral(".conf");
}

Preferences &Preferences::shared() {
    static Preferences prefs(defaultPath());
    return prefs;
}

std::optional<QString> Preferences::string(const QString &key) const {
    const QVariant v = m_settings->value(key);
    // An absent key gives an invalid QVariant, which keeps it apart from a stored empty text.
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<double> Preferences::number(const QString &key) const {
    const QVariant v = m_settings->value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!v.isValid() || !ok)
        return std::nullopt;
    return d;
}

std::optional<qint64> Preferences::integer(const QString &key) const {
    const QVariant v = m_settings->value(key);
    bool ok = false;
    const qint64 i = v.toLongLong(&ok);
    if (!v.isValid() || !ok)
        return std::nullopt;
    return i;
}

bool Preferences::contains(const QString &key) const {
    return m_settings->contains(key);
}

void Preferences::set(const QString &key, const QVariant &value) {
    m_settings->setValue(key, value);
    m_settings->sync();
}

void Preferences::remove(const QString &key) {
    // QSettings also removes the keys below this one, such as key/child.
    m_settings->remove(key);
    m_settings->sync();
}
