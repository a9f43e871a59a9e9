#include "core/Uuid.h"

#include <array>
#include <cstdint>

namespace UuidText {

namespace {

// The value of each hexadecimal digit, -1 for any other byte.
constexpr std::array<int8_t, 256> kHex = [] {
    std::array<int8_t, 256> t{};
    for (auto &v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = int8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        t[c] = int8_t(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] = int8_t(c - 'A' + 10);
    return t;
}();

int hexValue(char c) {
    // Through unsigned char, because a plain char may be signed and a byte such as 0xE9 would then
    // index below the table.
    return kHex[static_cast<unsigned char>(c)];
}

} // namespace

std::optional<QUuid> parse(std::string_view text) {
    // Read here directly: a large tree has one id per node to read. A byte that
    // is no digit reads as -1 and shows in the sign of `bad` once at the end.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
        return std::nullopt;
    uint8_t b[16];
    int bad = 0;
    int n = 0;
    for (size_t i = 0; i < 36; i += 2) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            ++i;
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        bad |= high | low;
        b[n++] = uint8_t((high & 0xF) << 4 | (low & 0xF));
    }
    if (bad < 0)
        return std::nullopt;
    return QUuid(uint(b[0]) << 24 | uint(b[1]) << 16 | uint(b[2]) << 8 | b[3],
                 ushort(b[4] << 8 | b[5]), ushort(b[6] << 8 | b[7]), b[8], b[9], b[10], b[11],
                 b[12], b[13], b[14], b[15]);
}

std::optional<QUuid> parse(const QString &text) {
    const QByteArray latin = text.toLatin1();
    // A character outside Latin-1 is either dropped, which changes the size, or replaced by one
    // that is no hexadecimal digit or hyphen, which the byte-wise parse refuses.
    if (latin.size() != text.size())
        return std::nullopt;
    return parse(std::string_view(latin.constData(), size_t(latin.size())));
}

QString format(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace UuidText
