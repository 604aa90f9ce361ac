#include "platform/text/utf8.h"

namespace text::utf8 {

bool isValid(std::string_view s) {
    char32_t cp = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = decode(s, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace text::utf8
