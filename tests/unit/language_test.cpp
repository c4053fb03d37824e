/*
 * Checks how the interface language is settled, how a POSIX locale name becomes a hyphenated tag,
 * and which set of dialog texts a language code selects. The first two walk tables of rows that
 * share no state, and the environment is handed in through env_of, so what the test machine has
 * set does not matter. EXPECT lets a failing row be reported by its label while the remaining rows
 * still run.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "lib/language.h"

using namespace tessarind;
using tessarind::testing::env_of;

namespace {

// An empty `stored` means the page made no choice, and then `env` decides.
struct LangCase {
    const char* name;
    std::string stored;
    std::vector<std::pair<std::string, std::string>> env;
    std::string expected;
};

TEST(UiLang, ChoosesFromThePageThenTheFirstEnvironmentCandidate) {
    // The bytes FF and FE occur nowhere in valid UTF-8, so this value must be passed over although
    // it starts like an Italian locale.
    const std::string invalid = "it_IT.\xff\xfe";
    const std::vector<LangCase> cases = {
        {"LANG Italian", "", {{"LANG", "it_IT.UTF-8"}}, "it"},
        {"LC_ALL before LANG", "", {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "it_IT.UTF-8"}}, "en"},
        {"LC_MESSAGES before LANG", "", {{"LC_MESSAGES", "en_GB"}, {"LANG", "it_IT.UTF-8"}}, "en"},
        {"only the first LANGUAGE entry counts", "", {{"LANGUAGE", "fr:it"}}, "en"},
        {"empty first LANGUAGE entry", "", {{"LANGUAGE", ":it"}, {"LANG", "it_IT.UTF-8"}}, "en"},
        {"empty LANGUAGE skipped, case folded", "", {{"LANGUAGE", ""}, {"LANG", "IT_it"}}, "it"},
        {"LANGUAGE before LC_ALL", "", {{"LANGUAGE", "it"}, {"LC_ALL", "en_US.UTF-8"}}, "it"},
        {"C locale", "", {{"LANG", "C"}}, "en"},
        {"C.UTF-8 locale", "", {{"LANG", "C.UTF-8"}}, "en"},
        {"nothing set", "", {}, "it"},
        {"one letter is not Italian", "", {{"LANG", "i"}}, "en"},
        {"page choice wins", "en", {{"LANG", "it_IT.UTF-8"}}, "en"},
        {"page Italian wins", "it", {{"LC_ALL", "en_US.UTF-8"}}, "it"},
        {"invalid UTF-8 LANG skipped", "", {{"LANG", invalid}}, "it"},
        {"invalid UTF-8 LC_ALL skipped", "", {{"LC_ALL", "en_US.\xc3\x28"}, {"LANG", "it_IT"}}, "it"},
        {"dotted capital I is not i", "", {{"LANG", "\xc4\xb0T"}}, "en"},
        {"unknown stored value ignored", "EN", {{"LANG", "it_IT"}}, "it"},
    };
    for (const auto& c : cases) {
        // Two outcomes are easy to mix up: with no usable candidate the answer is Italian, but a
        // usable candidate that is not Italian gives English. So LANGUAGE "fr:it" stops at "fr"
        // and yields "en".
        EXPECT_EQ(choose_ui_lang(c.stored, env_of(c.env)), c.expected) << c.name;
    }
}

TEST(UiLang, NormalizesLocaleTags) {
    // The part from the dot or the at sign onwards is cut and the underscore becomes a hyphen:
    // "de_DE.UTF-8@euro" ends as "de-DE". Letter case stays as it was.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"it_IT.UTF-8", "it-IT"}, {"en_US@euro", "en-US"}, {"C", "C"},     {"", ""},
        {"sr_RS@latin", "sr-RS"}, {"de_DE.UTF-8@euro", "de-DE"}, {"pt_BR", "pt-BR"}, {"EN", "EN"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_locale_tag(in), out) << in;
}

TEST(DialogTexts, LanguageChoosesInstanceAndSpecialCharactersAreUtf8) {
    // Addresses are compared, so the lookup must hand out the shared objects and not copies.
    EXPECT_EQ(&dialog_texts("en"), &DIALOG_TEXTS_EN);
    EXPECT_EQ(&dialog_texts("it"), &DIALOG_TEXTS_IT);
    EXPECT_EQ(&dialog_texts(""), &DIALOG_TEXTS_IT);
    // The em dash and the accented letters must be the exact UTF-8 sequences.
    EXPECT_EQ(DIALOG_TEXTS_IT.startup_error_title, "Tessarind \xE2\x80\x94 errore all'avvio");
    EXPECT_EQ(DIALOG_TEXTS_EN.startup_error_title, "Tessarind \xE2\x80\x94 startup error");
    // A hex escape swallows every hex digit after it; the space here ends it before the "d" of the
    // next word.
    EXPECT_EQ(DIALOG_TEXTS_IT.update_available_prefix, "\xC3\x88 disponibile Tessarind ");
    EXPECT_EQ(DIALOG_TEXTS_IT.later_label, "Pi\xC3\xB9 tardi");
    EXPECT_EQ(DIALOG_TEXTS_IT.update_available_suffix,
              ".\n\nInstallare ora? L'app si chiuder\xC3\xA0 e riaprir\xC3\xA0 al termine.");
}

}  // namespace
