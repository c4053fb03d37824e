/*
 * Validates UTF-8 and repairs it for display. Both public functions walk the bytes with
 * valid_sequence, which measures one sequence at a time; one stops at the first invalid place, the
 * other replaces it and goes on.
 */
#include "lib/utf8.h"

namespace tessarind {

namespace {
// Length of the valid sequence starting at i, or 0; `consumed` is how many bytes belong to the
// maximal invalid subpart when it is invalid (at least 1).
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    consumed = 1;
    if (c < 0x80) return 1;
    std::size_t need;
    // These bounds apply to the second byte only. Narrowing them shuts out overlong forms (after
    // E0 and F0), surrogates (after ED) and values above U+10FFFF (after F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) need = 2;
    else if (c == 0xED) need = 2, hi = 0x9F;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) need = 3, hi = 0x8F;
    else return 0;
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
        if (j >= s.size()) {
            consumed = j - i;
            return 0;
        }
        unsigned char b = static_cast<unsigned char>(s[j]);
        unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
        if (b < l || b > h) {
            // The offending byte is not consumed, as it may start a sequence of its own: E2 82 41
            // consumes 2 bytes, giving one U+FFFD and then "A".
            consumed = j - i;
            return 0;
        }
    }
    return need + 1;
}
}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t consumed;
        std::size_t n = valid_sequence(bytes, i, consumed);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t consumed;
        std::size_t n = valid_sequence(bytes, i, consumed);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            i += consumed;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace tessarind
