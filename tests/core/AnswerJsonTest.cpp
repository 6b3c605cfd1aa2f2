/*
 * Checks AnswerJson::parse against nlohmann's json::parse. Both must give equal values with the
 * same number types and fail with the same message on bad text. AnswerJson must also read deep
 * nesting without recursing and keep integers beyond 64 bits as their digit text.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "core/AnswerJson.hpp"

namespace vexora {
namespace {

using nlohmann::json;

TEST(AnswerJsonTest, ReadsWhatParseReadsWithTheSameTypes) {
  // The cases cover the 64-bit integer limits, -0, exponents, escapes and surrogate pairs,
  // repeated keys and scalars at top level. Whatever json::parse does with each, AnswerJson must
  // do the same.
  const std::string texts[] = {
      R"({"success":true,"userId":42,"custom_one":"a","custom_two":5,"custom_three":null})",
      R"({"n":-12,"u":18446744073709551615,"i":-9223372036854775808,"z":-0,"f":0.1,"e":1e300,"g":42.0})",
      R"([1,[2,[3,{}]],[],{"a":{"b":{"c":[true,false,null]}}}])",
      R"({"text":"line\nbreak \"quoted\" \\ \u0001 é \ud83d\ude00","":""})",
      R"({"same":1,"same":2})",
      R"( "just a text" )",
      "42",
      "null",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const json expected = json::parse(text);
    const json read = AnswerJson::parse(text);
    EXPECT_EQ(read, expected);
    // == compares 42 and 42.0 alike: the printed forms tell the types apart.
    EXPECT_EQ(read.dump(), expected.dump());
  }
}

// Read without recursing, as parse() reads it; walked here without recursing too, since json's
// own == and dump() recurse once per level.
TEST(AnswerJsonTest, ReadsAnswersNestedAHundredThousandLevelsDeep) {
  // 100000 levels. The loop below counts them one array at a time, without recursing.
  const std::size_t depth = 100'000;
  const json read = AnswerJson::parse(std::string(depth, '[') + "7" + std::string(depth, ']'));
  const json* inner = &read;
  std::size_t levels = 0;
  while (inner->is_array() && inner->size() == 1) {
    inner = &inner->front();
    ++levels;
  }
  EXPECT_EQ(levels, depth);
  EXPECT_EQ(*inner, 7);
}

// 18446744073709551617 is 2^64+1 and -9223372036854775809 is one below the int64 minimum. Neither
// fits a 64-bit integer, so each is kept as a string of its digits.
TEST(AnswerJsonTest, AnIntegerBeyond64BitsKeepsItsDigits) {
  const json read = AnswerJson::parse(
      R"({"userId":18446744073709551617,"list":[-9223372036854775809,123456789012345678901234567890],)"
      R"("fraction":18446744073709551617.0,"exponent":18446744073709551617e0})");
  EXPECT_EQ(read.at("userId"), "18446744073709551617");
  EXPECT_EQ(read.at("list"),
            json::array({"-9223372036854775809", "123456789012345678901234567890"}));
  // Only integers: a fraction or an exponent makes a number a double, as parse() reads it.
  EXPECT_TRUE(read.at("fraction").is_number_float());
  EXPECT_TRUE(read.at("exponent").is_number_float());
}

TEST(AnswerJsonTest, MalformedTextFailsAsParseFails) {
  for (const char* text :
       {"", "{", R"({"a":})", "[1,]", "{} trailing", "1e400", "[01]", "\"\xff\""}) {
    SCOPED_TRACE(text);
    std::string expected;
    try {
      [[maybe_unused]] const json parsed = json::parse(text);
    } catch (const json::exception& e) {
      expected = e.what();
    }
    // Makes sure json::parse really failed, so an empty message cannot match by accident.
    ASSERT_FALSE(expected.empty());
    try {
      [[maybe_unused]] const json read = AnswerJson::parse(text);
      ADD_FAILURE() << "no error";
    } catch (const json::exception& e) {
      // The same exception text, not just some failure.
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

}  // namespace
}  // namespace vexora
