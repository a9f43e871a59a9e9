#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// The user's preference values ("appLanguage", "lastIcon", ...), kept in an INI
// file under the XDG config folder, named after the bundle identifier.
class Preferences {
public:
    // The file at `path`; tests use a temporary one.
    explicit Preferences(const QString &path);
    ~Preferences();

    static Preferences &shared();
    static QString defaultPath();

    std::optional<QString> string(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    bool contains(const QString &key) const;

    // Written through at once, so the value survives a crash.
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);

private:
    std::unique_ptr<QSettings> m_settings;
};
