/*
 * Checks two static helpers of CollectorRequest. The query parser takes values as sent, without
 * form decoding, and refuses a query that repeats a name. The host helper yields the lowercased
 * first label, or "" when it is missing or malformed.
 */
#include "service/CollectorRequest.hpp"

#include <gtest/gtest.h>

namespace vexora::collector {
namespace {

TEST(CollectorRequest, TakesQueryValuesCharacterForCharacter) {
  const auto query = CollectorRequest::rawQuery(
      "/intf/a/1/log?appkey=k&userid=&sdkversion=4.1.0&deviceId=Aw+E/AQ==");
  ASSERT_TRUE(query.has_value());
  EXPECT_EQ(query->at("deviceId"), "Aw+E/AQ==");  // form decoding would give "Aw E/AQ=="
  EXPECT_EQ(query->at("userid"), "");
  EXPECT_EQ(query->at("appkey"), "k");
  // A name given twice makes the whole query absent, not just that member.
  EXPECT_FALSE(CollectorRequest::rawQuery("/x?a=1&a=2").has_value());
}

TEST(CollectorRequest, TheAppKeyIsTheFirstLabelOfTheHostName) {
  // The last three cases refuse a label with a leading hyphen, an underscore, or no characters
  // before the first dot.
  const std::pair<const char*, const char*> cases[] = {
      {"abc123.collector.localhost:8443", "abc123"},
      {"ABC.collector.localhost", "abc"},
      {"collector:8443", ""},  // no label in front of the collector host
      {"[::1]:8443", ""},
      {"", ""},
      {"-abc.collector.localhost", ""},
      {"a_b.collector.localhost", ""},
      {".collector.localhost", ""},
  };
  for (const auto& [host, label] : cases) {
    EXPECT_EQ(CollectorRequest::firstHostLabel(host), label) << host;
  }
}

}  // namespace
}  // namespace vexora::collector
