/*
 * Checks that generated identifiers are well-formed random UUIDs and that given texts are parsed
 * into one canonical spelling. Accepted spellings come back in lower case with dashes, and other
 * text gives the nil UUID instead of an exception.
 */
#include "libsysbase/RandomGenerator.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

// No generated identifier can equal this: it has 0 at index 14, where generated ones have 4.
const char* const NIL = "00000000-0000-0000-0000-000000000000";

// Accepts lower-case digits only, so an upper-case identifier counts as not canonical.
bool isCanonical(const std::string& id)
{
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Fails both ways: a dash missing at index 8, 13, 18 or 23, and a dash anywhere else.
        if (dash != (id[i] == '-')) return false;
        if (!dash && std::string("0123456789abcdef").find(id[i]) == std::string::npos) return false;
    }
    return true;
}

TEST(RandomGenerator, GeneratedIdsAreCanonicalVersion4AndUnique)
{
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = utils::RandomGenerator().generate();
        ASSERT_TRUE(isCanonical(id)) << id;
        EXPECT_EQ(id[14], '4') << id;
        // Index 19 carries the variant in its top two bits, binary 10, which leaves 8, 9, a or b.
        ASSERT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        variants.insert(id[19]);
        // insert reports false in second when the identifier was already there.
        EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
    }
    // Two random bits pick the variant digit: all four show up.
    EXPECT_EQ(variants.size(), 4u);
}

TEST(RandomGenerator, ParsedIdsComeBackInCanonicalForm)
{
    const std::string canonical = "0f3c9a2e-7b1d-4c55-9e0a-12ab34cd56ef";
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"0f3c9a2e-7b1d-4c55-9e0a-12ab34cd56ef", "0f3c9a2e-7b1d-4c55-9e0a-12ab34cd56ef"},
        {"0F3C9A2E-7B1D-4C55-9E0A-12AB34CD56EF", "0f3c9a2e-7b1d-4c55-9e0a-12ab34cd56ef"},
        {"0f3c9a2e7b1d4c559e0a12ab34cd56ef", "0f3c9a2e-7b1d-4c55-9e0a-12ab34cd56ef"},
        {"{0f3c9a2e-7b1d-4c55-9e0a-12ab34cd56ef}", "0f3c9a2e-7b1d-4c55-9e0a-12ab34cd56ef"},
        {"{0F3C9A2E7B1D4C559E0A12AB34CD56EF}", "0f3c9a2e-7b1d-4c55-9e0a-12ab34cd56ef"},
    };
    for (const auto& c : cases) EXPECT_EQ(utils::RandomGenerator().generate(c.text), c.expected) << c.text;

    const std::string fresh = utils::RandomGenerator().generate();
    // Parsing a generated identifier must give it back unchanged.
    EXPECT_EQ(utils::RandomGenerator().generate(fresh), fresh);
}

TEST(RandomGenerator, TextThatIsNoUuidMatchesNoGeneratedId)
{
    const char* const cases[] = {
        "",
        "not-a-uuid",
        "0f3c9a2e-7b1d-4c55-9e0a-12ab34cd56e",      // one digit short
        "0f3c9a2e-7b1d-4c55-9e0a-12ab34cd56ef0",    // one digit too many
        "0f3c9a2e7b1d-4c55-9e0a-12ab34cd56ef",      // a dash missing
        "0f3c9a2g-7b1d-4c55-9e0a-12ab34cd56ef",     // not hexadecimal
        "{0f3c9a2e-7b1d-4c55-9e0a-12ab34cd56ef",    // brace not closed
        "0f3c9a2e-7b1d-4c55-9e0a-12ab34cd56ef; x",  // trailing text
    };
    // One wrong character, a missing dash or trailing text rejects the whole text; no part of it
    // is kept.
    for (const char* text : cases) EXPECT_EQ(utils::RandomGenerator().generate(text), NIL) << text;
}

}  // namespace
