#include "core/Uuid.h"

namespace UuidText {

std::optional<QUuid> parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    const QUuid id = QUuid::fromString(QLatin1StringView(text.data(), qsizetype(text.size())));
    if (id.isNull() && text != "00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return id;
}

std::optional<QUuid> parse(const QString &text) {
    const QByteArray latin = text.toLatin1();
    if (latin.size() != text.size())
        return std::nullopt;
    return parse(std::string_view(latin.constData(), size_t(latin.size())));
}

QString format(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace UuidText
