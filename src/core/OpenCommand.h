#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// What a visual bookmark opens. Not stored: the kind is derived again from the
// command each time it is parsed. Equality goes by the raw value.
enum class OpenTargetKind { file, folder, url };

namespace OpenTargetKinds {
inline constexpr std::array<OpenTargetKind, 3> allCases{
    OpenTargetKind::file, OpenTargetKind::folder, OpenTargetKind::url};
QString rawValue(OpenTargetKind kind); // "file", "folder", "url"
std::optional<OpenTargetKind> fromRaw(const QString &raw);
QString displayName(OpenTargetKind kind); // looked up at each call
QString defaultIcon(OpenTargetKind kind); // the icon a new bookmark of this kind gets
} // namespace OpenTargetKinds

// The visual choices of an `open` bookmark. Only the field that matches the kind is
// used: `path` for files and folders, `url` for URLs.
struct OpenTargetConfig {
    OpenTargetKind kind = OpenTargetKind::file;
    QString path;               // never trimmed
    QString url;                // as typed; trimmed when used
    std::optional<QString> app; // a name or a path; absent or empty: the default handler

    // The trimmed URL for a URL, the path unchanged otherwise.
    QString target() const;
    // Complete enough to save.
    bool isValid() const;
    // "open [-a 'APP'] 'TARGET'" (each word through shellQuote), or "" without a target.
    QString command() const;
    // The application's name for display: its file name without the extension.
    std::optional<QString> appDisplayName() const;

    bool operator==(const OpenTargetConfig &) const = default;
};

// Reads an `open` command back into its visual choices.
class OpenCommandParser {
public:
    // Only "open [-a APP] TARGET" with a non-empty target; anything else gives nothing.
    // The target is taken literally (no ~ or variable expansion). A URL with a scheme
    // and a host, or any file: URL, is a URL; otherwise the file system decides
    // between folder and file at this moment.
    //
    // Every command that OpenTargetConfig builds from a valid config reads back to the
    // same target and application, except a path that is itself read as something
    // else: exactly "-a" (taken as the option) or a path in URL form ("http://x").
    static std::optional<OpenTargetConfig> parse(const QString &command);

private:
    // Shell-style words, walking code points; nothing when a quote is left open.
    static std::optional<QStringList> splitShell(const QString &text);
};
