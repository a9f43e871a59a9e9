#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// UUID text form of the stored files: 36 characters, 8-4-4-4-12 hexadecimal
// groups. Read in either case, written in upper case. Braces or missing hyphens
// are refused (QUuid alone would accept them).
namespace UuidText {
std::optional<QUuid> parse(const QString &text);
std::optional<QUuid> parse(std::string_view text);
QString format(const QUuid &id);
} // namespace UuidText
