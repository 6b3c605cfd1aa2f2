// Batch bodies read as a stream: what is refused, and why.
#include "service/CollectorBatchReader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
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
  hugeEvent["events"][0]["params"][0]["blob"] = std::string(CollectorBatchReader::kMaxValueBytes,
                                                            'x');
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

TEST(CollectorBatchReader, ABatchWithMoreRecordsThanItsBoundIsRefused) {
  CollectorBatchReader::Options options;
  options.maxRecords = 3;
  const std::pair<json, bool> cases[] = {
      {batchBody({event("e", 1)}, {session("09:00:00", "5")}, {"A"}), true},
      {batchBody({event("e", 1)}, {session("09:00:00", "5")}, {"A", "B"}), false},
      {batchBody({}, {}, {"", "", "", ""}), false},
  };
  for (const auto& [body, kept] : cases) {
    SCOPED_TRACE(body.dump());
    std::istringstream stream(body.dump());
    CollectorError error;
    EXPECT_EQ(CollectorBatchReader::read(stream, error, options).has_value(), kept);
    if (!kept) {
      EXPECT_EQ(error.status, 413);
      EXPECT_EQ(error.reason, "too many records: a batch holds at most 3");
    }
  }
}

// The records of a large batch wait in the folder given, not wherever $TMPDIR points.
TEST(CollectorBatchReader, ALargeBatchsRecordsSpillToTheSpoolFolder) {
  TemporaryFolder folder;
  CollectorBatchReader::Options options;
  options.spoolFolder = (folder.path() / "spool").string();
  std::filesystem::create_directory(options.spoolFolder);
  std::vector<json> events;
  for (int i = 0; i < 40000; ++i) events.push_back(event("spilled", i));
  std::istringstream stream(batchBody(events, {}, {}).dump());
  CollectorError error;
  const std::optional<CollectorBatch> batch = CollectorBatchReader::read(stream, error, options);
  ASSERT_TRUE(batch.has_value()) << error.reason;
  // An unnamed file shows among the descriptors as the folder it was made in.
  std::size_t inFolder = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
    if (target.rfind(options.spoolFolder + "/", 0) == 0) ++inFolder;
  }
  EXPECT_GE(inFolder, 1u);
}

TEST(CollectorBatchReader, AnEqualBodyHasTheSameIdentityWhateverItsLayout) {
  const json body = batchBody({event("e", 1)}, {session("09:00:00", "5")}, {"A"});
  std::vector<std::string> members;
  for (const auto& [name, value] : body.items())
    members.push_back(json(name).dump() + ":" + value.dump(2));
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
