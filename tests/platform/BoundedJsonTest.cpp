/*
 * Pins how JSON nesting is measured on raw text and how the bounded parser uses the limit: text up
 * to maxJsonDepth levels parses, while deeper or invalid text yields no value or throws.
 */
#include <gtest/gtest.h>

#include "platform/BoundedJson.h"

#include <string>

namespace {

using quillo::jsonNesting;
using quillo::maxJsonDepth;
using quillo::tryParseBoundedJson;

// For example, nested(2) gives "[[1]]", which is exactly two levels deep.
std::string nested(int depth, const char* inside = "1") {
    return std::string(size_t(depth), '[') + inside + std::string(size_t(depth), ']');
}

TEST(BoundedJson, NestingCountsOnlyBracketsOutsideStrings) {
    struct Case {
        std::string text;
        int depth;
    };
    const Case cases[] = {
        {"1", 0},
        {"{}", 1},
        {R"({"a":[{"b":[]}],"c":{}})", 4},
        {R"(["[[[[", "\"{{{", "\\"])", 1},  // brackets and escaped quotes inside strings
        {nested(64), 64},
        {"]]]][[", 2},  // stray closers never go below zero
    };
    for (const Case& c : cases) EXPECT_EQ(jsonNesting(c.text), c.depth) << c.text;
    // The answer is the limit plus one, not 50000, so it only tells that the text is too deep.
    EXPECT_EQ(jsonNesting(nested(50000), 64), 65) << "counting stops past the limit";
}

TEST(BoundedJson, ParsesUpToTheBoundAndRefusesDeeperOrInvalidText) {
    ASSERT_TRUE(tryParseBoundedJson(nested(maxJsonDepth)).has_value());
    EXPECT_FALSE(tryParseBoundedJson(nested(maxJsonDepth + 1)).has_value());
    EXPECT_FALSE(tryParseBoundedJson(nested(50000)).has_value());  // would overflow the stack
    EXPECT_FALSE(tryParseBoundedJson(std::string("\"\xff\"")).has_value()) << "invalid UTF-8";
    EXPECT_FALSE(tryParseBoundedJson(std::string("{} x")).has_value()) << "trailing text";
    EXPECT_THROW(quillo::parseBoundedJson(nested(100)), quillo::JsonTooDeep);
    // Brackets inside a string are plain text to the bound and reach the parsed value unchanged.
    EXPECT_EQ(*tryParseBoundedJson(std::string(R"({"a":"[{"})")), nlohmann::ordered_json({{"a", "[{"}}));
}

}  // namespace
