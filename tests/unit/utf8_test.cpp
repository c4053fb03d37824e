/*
 * Checks how invalid UTF-8 is replaced and that the validity test agrees with the replacement.
 */
#include <gtest/gtest.h>

#include "lib/utf8.h"

using namespace tessarind;

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
    // U+FFFD, the replacement character, in UTF-8.
    const std::string R = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"\xC3\xA8", "\xC3\xA8"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xE2\x82", R},                       // truncated 3-byte sequence: one replacement
        {"\xE2\x82" "A", R + "A"},
        {"\xED\xA0\x80", R + R + R},           // surrogate: each byte replaced
        {"\xC0\xAF", R + R},                   // overlong
        {"\xF4\x90\x80\x80", R + R + R + R},   // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(utf8_lossy(in), out);
        // Text is valid exactly when the lossy conversion leaves it unchanged, so one table serves
        // both functions.
        EXPECT_EQ(is_valid_utf8(in), in == out);
    }
}
