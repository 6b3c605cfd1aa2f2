// Batch bodies read as a stream: what is refused, and why.
#include "service/CollectorBatchReader.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "CollectorTestServer.hpp"

namespace vexora::collector::test {
namespace {

using nlohmann::json;

TEST(CollectorBatchReader, RefusesWronglyShapedBodiesWithAReason) {
  const std::string good = batchBody({event("e", 1)}, {session("09:00:00", "5")}, {"A"}).dump();
  json windowsObject = json::parse(good);
  windowsObject["windows"] = json::object();
  json hugeEvent = batchBody({event("e", 1)}, {}, {});
  hugeEvent["events"][0]["params"][0]["blob"] = std::string(CollectorBatchReader::kMaxValueBytes, 'x');
  json hugeUnknown = json::parse(good);
  hugeUnknown["extra"] = {{"blob", std::string(CollectorBatchReader::kMaxValueBytes, 'x')}};

  const std::pair<std::string, CollectorError> cases[] = {
      {"{\"events\":[],\"events\":[]}", {400, "repeated member: events"}},
      {windowsObject.dump(), {400, "wrong type: windows must be a list"}},
      {"{\"events\":{}}", {400, "wrong type: events must be a list"}},
      {"{\"sessions\":[1]}", {400, "wrong type: sessions[0] must be an object"}},
      {"{\"flows\":[\"A\",[]]}", {400, "wrong type: flows[1] must be a text"}},
      {hugeEvent.dump(), {413, "value too large: events[0]"}},
      {good + " x", {400, "body is not JSON"}},
      {"", {400, "body is not JSON"}},
      {"{}", {400, "missing member: time"}},
  };
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body.substr(0, 80));
    std::istringstream stream(body);
    CollectorError error;
    EXPECT_FALSE(CollectorBatchReader::read(stream, error).has_value());
    EXPECT_EQ(error.status, expected.status);
    EXPECT_EQ(error.reason, expected.reason);
  }
  // Members nobody reads are passed over, whatever their size.
  std::istringstream stream(hugeUnknown.dump());
  CollectorError error;
  EXPECT_TRUE(CollectorBatchReader::read(stream, error).has_value()) << error.reason;
}

TEST(CollectorBatchReader, AnEqualBodyHasTheSameIdentityWhateverItsLayout) {
  const json body = batchBody({event("e", 1)}, {session("09:00:00", "5")}, {"A"});
  std::vector<std::string> members;
  for (const auto& [name, value] : body.items()) members.push_back(json(name).dump() + ":" + value.dump(2));
  std::string reordered = "{";
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    reordered += (it == members.rbegin() ? "" : ",\n") + *it;
  }
  reordered += "}";
  json later = body;
  later["events"].push_back(event("e", 2));

  auto identity = [](const std::string& text) {
    std::istringstream stream(text);
    CollectorError error;
    auto batch = CollectorBatchReader::read(stream, error);
    EXPECT_TRUE(batch.has_value()) << error.reason;
    return batch ? batch->identity : CollectorRecord::Digest{};
  };
  EXPECT_EQ(identity(reordered), identity(body.dump()));
  EXPECT_NE(identity(later.dump()), identity(body.dump()));
}

}  // namespace
}  // namespace vexora::collector::test
