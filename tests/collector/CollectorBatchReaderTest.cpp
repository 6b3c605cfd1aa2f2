// Batch bodies read as a stream: what is refused, and why.
#include "service/CollectorBatchReader.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "CollectorTestServer.hpp"
#include "service/CollectorPayload.hpp"

namespace vexora::collector::test {
namespace {

using nlohmann::json;

TEST(CollectorBatchReader, RefusesWronglyShapedBodiesWithAReason) {
  const std::string good = batchBody({event("e", 1)}, {session("09:00:00", "5")}, {"A"}).dump();
  json windowsObject = json::parse(good);
  windowsObject["windows"] = json::object();
  json hugeEvent = batchBody({event("e", 1)}, {}, {});
  // The blob alone is kMaxValueBytes long, so the event holding it is over the per-value bound and
  // is refused with 413.
  hugeEvent["events"][0]["params"][0]["blob"] = std::string(CollectorBatchReader::kMaxValueBytes,
                                                            'x');
  json hugeUnknown = json::parse(good);
  // A value of the same size under a member the reader does not use, accepted below.
  hugeUnknown["extra"] = {{"blob", std::string(CollectorBatchReader::kMaxValueBytes, 'x')}};

  // Type errors are reported as they are met, before a missing time: "{\"sessions\":[1]}" also
  // lacks time but fails on its type.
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
  // The bound counts events, sessions and flows together: 1 + 1 + 1 = 3 is kept, 1 + 1 + 2 = 4 is
  // refused.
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
  // The spool folder must already exist; the reader is only given its path.
  std::filesystem::create_directory(options.spoolFolder);
  std::vector<json> events;
  // Enough records for the reader to write them to a file in the spool folder, which the
  // descriptor scan then finds.
  for (int i = 0; i < 40000; ++i) events.push_back(event("spilled", i));
  std::istringstream stream(batchBody(events, {}, {}).dump());
  CollectorError error;
  const std::optional<CollectorBatch> batch = CollectorBatchReader::read(stream, error, options);
  ASSERT_TRUE(batch.has_value()) << error.reason;
  // An unnamed file shows among the descriptors as the folder it was made in.
  std::size_t inFolder = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor that cannot be read gives an empty path, which matches no prefix.
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
    // rfind at position 0 is a prefix test: only files opened under the spool folder count.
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
    // The members are written in reverse order, indented and separated by newlines, so only the
    // layout differs from body.dump().
    reordered += (it == members.rbegin() ? "" : ",\n") + *it;
  }
  reordered += "}";
  json later = body;
  // One more event must change the identity.
  later["events"].push_back(event("e", 2));

  auto identity = [](const std::string& text) {
    std::istringstream stream(text);
    CollectorError error;
    auto batch = CollectorBatchReader::read(stream, error);
    EXPECT_TRUE(batch.has_value()) << error.reason;
    // A default digest lets the comparison run after the failure is already reported.
    return batch ? batch->identity : CollectorRecord::Digest{};
  };
  EXPECT_EQ(identity(reordered), identity(body.dump()));
  EXPECT_NE(identity(later.dump()), identity(body.dump()));
}

// The stored params and the record's identity follow the canonical text of the record's JSON tree
// byte for byte, whatever the sender's order, repeats, escapes or numbers.
TEST(CollectorBatchReader, ARecordsTextsAndIdentityFollowItsCanonicalTree) {
  // The texts cover member order, nested objects, repeated names, string escapes, raw UTF-8, large
  // and fractional numbers and an unknown member.
  const std::vector<std::string> records = {
      R"({"name":"e","date":"2025-03-01","time":"09:00:00","duration":"0","count":1,"params":[]})",
      R"({"time":"09:00:00","params":[{"z":1,"a":{"y":[1,{"b":2,"a":1}],"x":{}}},{}],)"
      R"("count":-3,"name":"e","date":"d","duration":"0","extra":[null,true,false]})",
      R"({"name":"e","name":"f","date":"d","time":"t","duration":"0","count":18446744073709551,)"
      R"("params":[{"k":"first","k":"second","e":"tab\there \"q\" \\ \u00e9\u20ac\ud83d\ude00 \u0001"}]})",
      R"({"name":"e","date":"d","time":"t","duration":"0","count":0,)"
      R"("params":[{"f":1.5,"g":-0.0,"h":1e300,"i":2.0,"j":123456789012345678901234567890}]})",
      "{\"name\":\"\xc3\xa9 raw\",\"date\":\"d\",\"time\":\"t\",\"duration\":\"0\",\"count\":2,"
      "\"params\":[{\"\xc3\xa9\":\"\x7f\",\"e\":1}],\"\xe2\x82\xac\":1}",
  };
  std::string body = batchBody({}, {}, {}).dump();
  std::string events = "[";
  // events holds only "[" until the first record, so every record after it is preceded by a comma.
  for (const std::string& record : records) events += (events.size() > 1 ? "," : "") + record;
  events += "]";
  const std::string emptyEvents = R"("events":[])";
  // The raw texts are spliced in because building them as json values would already reorder
  // members and drop repeats before the reader sees them.
  body.replace(body.find(emptyEvents), emptyEvents.size(), "\"events\":" + events);

  std::istringstream stream(body);
  CollectorError error;
  auto batch = CollectorBatchReader::read(stream, error);
  ASSERT_TRUE(batch.has_value()) << error.reason;
  auto sha256 = [](const std::string& data) {
    CollectorRecord::Digest out{};
    unsigned int length = 0;
    // SHA-256 writes 32 bytes into out; the length returned is not used.
    EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr);
    return out;
  };
  CollectorRecordSpool::Reader reader(batch->records);
  CollectorRecord record;
  for (const std::string& text : records) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(reader.next(record));
    const json tree = json::parse(text);
    // The expectations come from nlohmann's parse of the same text, so for repeated names the
    // reader must keep the value nlohmann keeps.
    EXPECT_EQ(record.params, CollectorPayload::canonical(tree.at("params")));
    EXPECT_EQ(record.name, tree.at("name").get<std::string>());
    // The content digest covers the whole record, unknown members included, prefixed by "event\n".
    const CollectorRecord::Digest content = sha256("event\n" + CollectorPayload::canonical(tree));
    std::string identity(content.begin(), content.end());
    identity.append(4, '\0');  // the first of its equals
    // The identity is a second SHA-256 over the content digest followed by four zero bytes.
    EXPECT_EQ(record.identity, sha256(identity));
  }
  // Exactly the five records were stored, no more.
  EXPECT_FALSE(reader.next(record));
}

}  // namespace
}  // namespace vexora::collector::test
