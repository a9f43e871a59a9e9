#include "core/JsonEvents.h"

#include <clocale>
#include <locale.h>

namespace Json::detail {

double readDouble(std::string_view text, bool &finite) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size()) {
        finite = std::isfinite(v);
        return v;
    }
    // Out of range: the C library says whether it underflows to a small or zero
    // value (kept) or overflows (refused). Its own locale, not the process's,
    // whose decimal point may not be ".".
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string copy(text);
    v = strtod_l(copy.c_str(), nullptr, c);
    finite = std::isfinite(v);
    return v;
}

} // namespace Json::detail
