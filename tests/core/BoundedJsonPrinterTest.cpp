/*
 * Tests BoundedJsonPrinter::print. Ordinary values print exactly as dump() prints them, and
 * invalid UTF-8 is replaced rather than thrown. A container nested deeper than kMaxDepth prints as
 * a "[...]" or "{...}" marker, so even a million levels give short text.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "core/BoundedJsonPrinter.hpp"

namespace vexora {
namespace {

using nlohmann::json;

// For example, nested(2, "1") is "[[1]]".
std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(BoundedJsonPrinterTest, OrdinaryValuesPrintAsDumpDoes) {
  const char* texts[] = {
      R"({"success":true,"custom_one":"a","custom_two":5})",
      R"({"success":false,"userId":null,"n":-12,"u":18446744073709551615,"f":0.1,"e":1e300})",
      R"([1,[2,[3,{}]],[],{"a":{"b":{"c":[true,false,null]}}}])",
      R"({"text":"line\nbreak \"quoted\" \\ \u0001 é 日本","":""})",
      R"("just a text")",
      "42",
      "null",
      "{}",
      "[]",
  };
  for (const char* text : texts) {
    const json value = json::parse(text);
    EXPECT_EQ(BoundedJsonPrinter::print(value), value.dump()) << text;
  }
  // Invalid UTF-8 (only our own values can hold it) is replaced, not thrown.
  const json bad = {{"k", std::string("a\xff")}};
  EXPECT_EQ(BoundedJsonPrinter::print(bad),
            bad.dump(-1, ' ', false, json::error_handler_t::replace));
}

TEST(BoundedJsonPrinterTest, LevelsBelowTheLimitBecomeAMarker) {
  const std::size_t limit = BoundedJsonPrinter::kMaxDepth;
  // kMaxDepth levels of arrays still print in full.
  const json atLimit = json::parse(nested(limit, "1"));
  EXPECT_EQ(BoundedJsonPrinter::print(atLimit), atLimit.dump());

  // With one level more, the innermost array, at depth limit+1, becomes "[...]".
  EXPECT_EQ(BoundedJsonPrinter::print(json::parse(nested(limit + 1, "1"))), nested(limit, "[...]"));
  // The outer object sits at depth limit+1, so it prints as "{...}".
  const json objects = json::parse(nested(limit, R"({"a":{"b":1}})"));
  EXPECT_EQ(BoundedJsonPrinter::print(objects), nested(limit, "{...}"));
  // Empty containers say all there is to say, at any depth.
  EXPECT_EQ(BoundedJsonPrinter::print(json::parse(nested(limit, "{}"))), nested(limit, "{}"));
  // Siblings after a cut branch are still printed.
  const json wide = json::parse(R"({"deep":)" + nested(limit + 5) + R"(,"z":"after"})");
  EXPECT_EQ(BoundedJsonPrinter::print(wide),
            R"({"deep":)" + nested(limit - 1, "[...]") + R"(,"z":"after"})");
}

// dump() would overflow the stack on these; parsing and destroying them must not either.
TEST(BoundedJsonPrinterTest, AMillionLevelsPrintShortly) {
  // Both depths must print as exactly kMaxDepth arrays and a marker, and the objects as fewer than
  // 1000 characters.
  for (const std::size_t depth : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    const json arrays = json::parse(nested(depth));
    const std::string text = BoundedJsonPrinter::print(arrays);
    EXPECT_EQ(text, nested(BoundedJsonPrinter::kMaxDepth, "[...]")) << depth;

    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += R"({"a":)";
    objects += "1" + std::string(depth, '}');
    EXPECT_LT(BoundedJsonPrinter::print(json::parse(objects)).size(), 1000u) << depth;
  }
}

}  // namespace
}  // namespace vexora
