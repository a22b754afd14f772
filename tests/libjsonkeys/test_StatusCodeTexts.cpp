#include "libjsonkeys/StatusCodeTexts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Lookup = const char* (*)(unsigned int);

struct TextCase {
    const char* label;
    Lookup lookup;
    unsigned int code;
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.label; }

class StatusCodeText : public testing::TestWithParam<TextCase> {};

TEST_P(StatusCodeText, AnswersTheListedTextOrNothing)
{
    const TextCase& c = GetParam();
    const char* text = c.lookup(c.code);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(c.text));
}

std::string caseName(const testing::TestParamInfo<TextCase>& info) { return info.param.label; }

using plugins::StatusCodeTexts::commandLibraryText;
using plugins::StatusCodeTexts::firmwareText;
using plugins::StatusCodeTexts::productText;

const std::vector<TextCase> kProductCases = {
    {"first", productText, 0x11001, "Schema validation error"},
    {"elementNotFound", productText, 0x11002, "Requested element not found in the stack."},
    {"stateDoesNotSupport", productText, 0x11004,
     "Current state of the target element does not support the operation."},
    {"partially", productText, 0x1100E, "Operation done partially, all element(s) not in right state."},
    {"lastOfRequestFamily", productText, 0x11010, "Operation not in progress"},
    {"reservation", productText, 0x12001, "Operation failed because of a resource reservation error"},
    {"invalidJob", productText, 0x12005, "Invalid job ID or Job not present"},
    {"incompatibleFirmware", productText, 0x12010,
     "This installation package could not be supported. Please contact the application vendor( "
     "Support team) to verify that this is a valid software for the controller Firmware"},
    {"gapInRequestFamily", productText, 0x1100B, ""},
    {"pastRequestFamily", productText, 0x11011, ""},
    {"gapInServerFamily", productText, 0x1200F, ""},
    {"pastServerFamily", productText, 0x12011, ""},
    {"noLowerCode", productText, 0x11000, ""},
    {"zero", productText, 0, ""},
};
INSTANTIATE_TEST_SUITE_P(Product, StatusCodeText, testing::ValuesIn(kProductCases), caseName);

const std::vector<TextCase> kFirmwareCases = {
    {"first", firmwareText, 1, "The requested command is not supported at this time."},
    {"doubledBlank", firmwareText, 10,
     "Unable to add a physical disk to the disk group,  as a physical disk exists in the "
     "specified position in the disk group."},
    {"deviceMissing", firmwareText, 12,
     "The requested command cannot be completed, as the specified device does not exist."},
    {"loneBlank", firmwareText, 41, " "},
    {"emptyEntry", firmwareText, 52, ""},
    {"leadingBlank", firmwareText, 96, " IO metrics are not being collected."},
    {"leadingBlankSentence", firmwareText, 109,
     " A Dedicated Hot Spare can only be assigned to drive groups that possess a common VD."},
    {"lastBeforeGap", firmwareText, 175, "Requested operation is not possible as PD Sanitize operation is in progress"},
    {"afterGap", firmwareText, 179, "Download validation - The update is not allowed because of version mismatch"},
    {"invalidStatus", firmwareText, 255, "Invalid error status."},
    {"inGap", firmwareText, 176, ""},
    {"endOfGap", firmwareText, 254, ""},
    {"zero", firmwareText, 0, ""},
    {"pastRange", firmwareText, 256, ""},
};
INSTANTIATE_TEST_SUITE_P(Firmware, StatusCodeText, testing::ValuesIn(kFirmwareCases), caseName);

const std::vector<TextCase> kCommandLibraryCases = {
    {"firstTransport", commandLibraryText, 0x7001, "VX_ERR_MCTP_CC_INVALID_PARAMS"},
    {"twoNamesInOne", commandLibraryText, 0x7100, "VX_ERR_MCTP_PE_OFFSET or VX_ERR_MCTP_RXED_PE_GENERAL"},
    {"lastTransport", commandLibraryText, 0x7201, "VX_ERR_MCTP_CMDSTATUS_UNKNOWN"},
    {"firstLibrary", commandLibraryText, 0x8001, "Initialization not completed"},
    {"allocation", commandLibraryText, 0x8015, "Failed to allocate memory"},
    {"versionMismatch", commandLibraryText, 0x8054,
     "Download validation - The update is not allowed because of version mismatch."},
    {"doubledBlank", commandLibraryText, 0x8101, "Incorrect Span Depth,  should always be 1"},
    {"beforeJump", commandLibraryText, 0x8119, "VX_ERR_OPERATION_NOT_SUPPORTED"},
    {"afterJump", commandLibraryText, 0x8120, "VX_ERR_DIAG_BUFFER_INVALID_BUFFER_TYPE"},
    {"lastLibrary", commandLibraryText, 0x8232, "VX_ERR_IR_WRONG_STATE"},
    {"inJump", commandLibraryText, 0x811A, ""},
    {"hexLooksDecimal", commandLibraryText, 0x812A, ""},
    {"beforeTransport", commandLibraryText, 0x7000, ""},
    {"pastTransport", commandLibraryText, 0x7202, ""},
    {"betweenFamilies", commandLibraryText, 0x8000, ""},
    {"pastLibrary", commandLibraryText, 0x8233, ""},
    {"firmwareCode", commandLibraryText, 12, ""},
};
INSTANTIATE_TEST_SUITE_P(CommandLibrary, StatusCodeText, testing::ValuesIn(kCommandLibraryCases), caseName);

// Collects every code in [0, limit) whose text satisfies the predicate.
template <typename Predicate>
std::set<unsigned int> codesWhere(Lookup lookup, unsigned int limit, Predicate predicate)
{
    std::set<unsigned int> codes;
    for (unsigned int code = 0; code < limit; ++code) {
        const char* text = lookup(code);
        if (text == nullptr) {
            ADD_FAILURE() << "no text at all for code " << code;
        } else if (predicate(std::string(text))) {
            codes.insert(code);
        }
    }
    return codes;
}

bool hasText(const std::string& text) { return !text.empty(); }

// Sweeping the code space finds entries that are missing, out of place or
// answered for codes outside their family.
TEST(StatusCodeTexts, EachTableAnswersOnlyInsideItsOwnRange)
{
    const unsigned int limit = 0x20000;
    const std::set<unsigned int> product = codesWhere(productText, limit, hasText);
    const std::set<unsigned int> firmware = codesWhere(firmwareText, limit, hasText);
    const std::set<unsigned int> library = codesWhere(commandLibraryText, limit, hasText);

    EXPECT_EQ(product.size(), 25u);
    EXPECT_EQ(*product.begin(), 0x11001u);
    EXPECT_EQ(*product.rbegin(), 0x12010u);

    // 175 rows, five of which are empty.
    EXPECT_EQ(firmware.size(), 170u);
    EXPECT_EQ(*firmware.begin(), 1u);
    EXPECT_EQ(*firmware.rbegin(), 255u);

    EXPECT_EQ(library.size(), 159u);
    EXPECT_EQ(*library.begin(), 0x7001u);
    EXPECT_EQ(*library.rbegin(), 0x8232u);
}

TEST(StatusCodeTexts, FirmwareBlanksAreKept)
{
    const std::set<unsigned int> loneBlank =
        codesWhere(firmwareText, 256, [](const std::string& t) { return t == " "; });
    EXPECT_EQ(loneBlank, (std::set<unsigned int>{41, 42, 43, 44, 83}));

    const std::set<unsigned int> leadingBlank =
        codesWhere(firmwareText, 256, [](const std::string& t) { return t.size() > 1 && t[0] == ' '; });
    EXPECT_EQ(leadingBlank, (std::set<unsigned int>{96, 97, 98, 99, 101, 103, 109}));

    const std::set<unsigned int> empty = codesWhere(firmwareText, 256, [](const std::string& t) { return t.empty(); });
    std::set<unsigned int> expected{0, 52, 53, 54, 60, 64, 93, 94};
    for (unsigned int code = 176; code <= 254; ++code) {
        if (code != 179) {
            expected.insert(code);
        }
    }
    EXPECT_EQ(empty, expected);
}

}  // namespace
