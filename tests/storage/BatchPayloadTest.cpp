/*
 * Checks that BatchPayload, which reads stored events, sessions and user flows into one upload
 * body, matches byte for byte the body the older dictionary build produced, whatever odd values
 * the rows hold. The fixture sets up the offline store on a temporary database, with mocked time,
 * a fixed ICU locale and time zone, and a capturing console. event() plants raw rows through SQL,
 * so values of any type or bytes can be stored. Further tests cover an empty store, a lone flow,
 * saves racing a snapshot read and deleting exactly the carried records, and how describe()
 * shortens long bodies.
 */
#include "storage/BatchPayload.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "storage/VXOfflineStorage.hpp"
#include "storage/VXTimer.hpp"
#include "support/CapturingConsole.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedIcuDefaults.hpp"
#include "support/TemporaryStore.hpp"

namespace vexora {
namespace {

using nlohmann::json;

// A text as an SQL literal, any bytes allowed.
std::string sqlText(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  // Each byte becomes two upper-case hex digits, high nibble first, so byte 0xC3 gives "C3".
  for (unsigned char c : bytes) hex += {kHex[c >> 4], kHex[c & 0xF]};
  // A blob literal cast to TEXT lets quotes and invalid UTF-8 reach the column without any
  // escaping.
  return "CAST(X'" + hex + "' AS TEXT)";
}

class BatchPayloadTest : public testing::Test {
 protected:
  BatchPayloadTest() { VXOfflineStorage::vx_FetchAllStoredEvents(); }  // builds the store

  // Params and count are spliced in as raw SQL, so callers pass literals such as NULL, numbers or
  // blobs; the default count is the SQL text '1'.
  void event(const std::string& name, const std::string& params, const std::string& count = "'1'") {
    store.execute(
        R"(INSERT INTO "VXOfflEvents" ("vx_cName", "vx_cDate", "vx_cTime", "vx_cDuration", "vx_count",
                     "vx_cParam") VALUES ()" +
        sqlText(name) + ", '2026-03-02', '10:00:00', '0', " + count + ", " + params + ")");
  }

  // The batch as the upload built it before: the stored records converted to JSON values one by
  // one, in one dictionary, dumped with an indent of two.
  static std::string dictionaryBody(const BatchPayload::Context& context) {
    auto timer = VXTimer::init();
    json payload = json::object();
    payload["time"] = context.time;
    payload["user"] = context.user;
    payload["application"] = context.application;
    payload["device"] = context.device;
    payload["sessions"] = timer->vx_FetchSessions().first;
    payload["events"] = timer->vx_FetchEvent().first;
    // Windows are always an empty list in this body.
    payload["windows"] = json::array();
    payload["flows"] = timer->vx_FetchUserFlow().first;
    payload["campaign"] = context.campaign;
    payload["misc"] = context.misc;
    // Invalid UTF-8 is replaced instead of throwing, and ensure_ascii false leaves non-ASCII as
    // raw bytes.
    return payload.dump(2, ' ', false, json::error_handler_t::replace);
  }

  static BatchPayload::Context context() {
    BatchPayload::Context c;
    c.time = {{"date", "2026-03-02"}, {"time", "10:00:00"}, {"time_e", "1772443800000"}};
    // The invalid byte in deviceId tests replacement in the context fields too.
    c.user = {
        {"id", "u-1"}, {"idfa", ""}, {"advertisingId", ""}, {"deviceId", "d\xFF"}, {"imei", ""}};
    c.application = {{"key", "app1"}, {"version", "1.0"}, {"channel", "Organic"}};
    // Quote, backslash and newline test escaping, and the nested list mixes integer, real, null
    // and boolean.
    c.device = {{"model", "x\"y\\z\n"}, {"nested", {{"list", {1, 2.5, nullptr, true}}}}};
    c.campaign = {{"channelId", "-1"}, {"clickId", ""}, {"id", "-1"}, {"name", ""}, {"paid", "-1"}};
    c.misc = {{"custom_one", "é"}, {"custom_two", ""}};
    return c;
  }

  test::MockTimeEnvironment env;
  test::TemporaryStore store;
  test::ScopedIcuDefaults icu{"en_US", "Europe/Berlin"};
  test::CapturingConsole console;
};

// Whatever the rows hold, the body is byte for byte the dumped dictionary of before.
TEST_F(BatchPayloadTest, BodyIsTheDumpedDictionaryForAnyRows) {
  const std::vector<std::pair<std::string, std::string>> events = {
      {"plain", "'[{\"name\":\"item\",\"value\":\"book\"},{\"name\":\"price\",\"value\":12}]'"},
      {"simple", "'{\"\":\"\"}'"},
      {"empty list", "'[]'"},
      {"list of texts", "'[\"a\",\"b\"]'"},
      {"mixed list", "'[{\"a\":1},2]'"},
      {"nested", "'[{\"a\":{\"b\":[1,{\"c\":[]},{}],\"d\":null},\"e\":true,\"f\":false}]'"},
      {"unsorted keys", "'[{\"value\":1,\"name\":\"x\"}]'"},
      {"duplicate keys", "'[{\"a\":1,\"a\":2}]'"},
      {"whitespace", "'[ {\"a\" : 1} ]'"},
      {"minus zero", "'[{\"a\":-0}]'"},
      {"leading zero", "'[{\"a\":007}]'"},
      {"fraction", "'[{\"a\":1.50}]'"},
      {"exponent", "'[{\"a\":1e5}]'"},
      {"beyond 64 bits", "'[{\"a\":12345678901234567890}]'"},
      {"lowest integer", "'[{\"a\":-9223372036854775808}]'"},
      {"big integer", "'[{\"a\":123456789012345678,\"b\":-123456789012345678}]'"},
      {"dump's escapes", "'[{\"a\":\"\\n\\t\\\"\\\\\\u001f\\b\"}]'"},
      {"letter escaped", "'[{\"a\":\"\\u0041\"}]'"},
      {"slash escaped", "'[{\"a\":\"\\/\"}]'"},
      {"short escape spelled long", "'[{\"a\":\"\\u0008\"}]'"},
      {"upper-case hex", "'[{\"a\":\"\\u001F\"}]'"},
      {"surrogate pair", "'[{\"a\":\"\\ud83d\\ude00\"}]'"},
      {"escaped key", "'[{\"\\u0061\":1,\"b\":2}]'"},
      {"controls and non-ASCII", sqlText("[{\"a\":\"caf\xC3\xA9 \xF0\x9F\x98\x80 \x7F\"}]")},
      {"invalid UTF-8 in params", sqlText("[{\"a\":\"\xFF\"}]")},
      {"raw control in params", sqlText("[{\"a\":\"x\ty\"}]")},
      {"not JSON", "'[{\"a\":'"},
      {"trailing text", "'[]x'"},
      {"number as params", "'5'"},
      {"no params", "NULL"},
      {"blob params", "X'5B5D'"},
  };
  // Each case becomes one event row with the default count.
  for (const auto& [name, params] : events) event(name, params);
  // Names of every awkward kind, and counts that are not decimal texts.
  event(std::string("quote\" backslash\\ slash/ \b\f\n\r\t \x01\x1F\x7F end"), "'[]'", "'12'");
  event("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "'[]'", "'-3'");
  event("bad \xFF\xFE bytes \xC3 \xE2\x82 \xED\xA0\x80 \xF4\x90\x80\x80 \xC0\xAF", "'[]'", "'+7'");
  event("", "'[]'", "'seven'");
  event("count as integer", "'[]'", "12");
  event("count as real", "'[]'", "1.5");
  event("count absent", "'[]'", "NULL");
  event("count blob", "'[]'", "X'3132'");
  // A row with only a NULL name, other columns unset.
  store.execute(R"(INSERT INTO "VXOfflEvents" ("vx_cName") VALUES (NULL))");
  // Name and date stored with the wrong types, an integer and a real.
  store.execute(R"(INSERT INTO "VXOfflEvents" ("vx_cName", "vx_cDate") VALUES (42, 4.5))");

  const std::int64_t start = 1772405990LL * 1000000000LL;
  // Four sessions: one ending after its start, one ending before it, one with a NULL start and one
  // of texts.
  store.execute("INSERT INTO \"VXSessions\" (\"start_date\", \"end_date\", \"id\") VALUES (" +
                std::to_string(start) + ", " + std::to_string(start + 20'000'000'000LL) +
                ", '1'), (" + std::to_string(start) + ", " +
                std::to_string(start - 59'900'000'000LL) +
                ", '2'), (NULL, 5, '3'), ('text', 'text', '4')");
  store.execute(
      "INSERT INTO \"UserFlow\" (\"userFlow\", \"id\") VALUES ('Home', '1'), (NULL, '2'), (" +
      sqlText("Shop\xFF\n\"") + ", '3'), (7, '4'), (X'41', '5')");

  const std::string expected = dictionaryBody(context());
  BatchPayload batch;
  ASSERT_TRUE(batch.read());
  EXPECT_EQ(batch.finish(context()), expected);
  // Every event row is carried: those from the list plus the eight later event() calls and the two
  // hand-inserted rows, ten in all.
  EXPECT_EQ(batch.eventsRequest()->objectIDs->size(), events.size() + 10);
  // Only two of the four session rows are carried.
  EXPECT_EQ(batch.sessionsRequest()->objectIDs->size(), 2u);
  // All five flow rows are carried, including the NULL, integer and blob values.
  EXPECT_EQ(batch.flowsRequest()->objectIDs->size(), 5u);
}

TEST_F(BatchPayloadTest, OneKindAloneOrNothingStored) {
  BatchPayload nothing;
  // With nothing stored, read returns false and prints nothing.
  EXPECT_FALSE(nothing.read());
  EXPECT_TRUE(console.lines().empty());

  VXOfflineStorage::vx_SaveUserFlow("Home");
  const std::string expected = dictionaryBody(context());
  BatchPayload flowOnly;
  ASSERT_TRUE(flowOnly.read());
  // A lone flow gives no sessions request at all, while the events request exists with no IDs.
  EXPECT_FALSE(flowOnly.sessionsRequest());
  EXPECT_EQ(flowOnly.eventsRequest()->objectIDs->size(), 0u);
  EXPECT_EQ(flowOnly.finish(context()), expected);
}

// Saves made while the rows are being read are neither waited for nor carried, and the delete
// after the batch removes exactly what it carried.
TEST_F(BatchPayloadTest, SavesGoOnWhileRowsAreReadAndOnlyTheRecordsCarriedAreDeleted) {
  event("a", "'[]'");
  event("b", "'[]'");
  auto snapshot = VXOfflineStorage::snapshot();
  ASSERT_TRUE(snapshot);
  std::vector<std::string> read;
  const auto error = snapshot->read(
      "VXOfflEvents", {"vx_cName"}, [&](const platform::StoreRow& row) {
        read.emplace_back(row.text(0).value_or(""));
        // From another thread, as an event call's work item would: it must finish while the read
        // runs.
        if (read.size() == 1)
          std::thread([] { VXOfflineStorage::vx_SaveEvent({{"name", "c"}}); }).join();
      });
  EXPECT_FALSE(error);
  // The snapshot sees only the rows present when it was taken, so "c" is not read.
  EXPECT_EQ(read, (std::vector<std::string>{"a", "b"}));
  // The snapshot is released before the batch reads the rows.
  snapshot.reset();

  BatchPayload batch;
  ASSERT_TRUE(batch.read());
  // "d" is saved after the batch read, so it is not among the carried IDs and survives the delete,
  // while "a", "b" and "c" are removed.
  VXOfflineStorage::vx_SaveEvent({{"name", "d"}});
  VXOfflineStorage::deleteMultipleObjects(*batch.eventsRequest());
  EXPECT_EQ(store.query(R"(SELECT "vx_cName" FROM "VXOfflEvents")"), std::vector<std::string>{"d"});
}

TEST(BatchPayloadDescribeTest, LongBodiesAreCutAtACharacterSayingHowMuchIsLeftOut) {
  EXPECT_EQ(BatchPayload::describe("{}"), "{}");
  const std::string whole(64 * 1024, 'a');
  // A body of exactly 64 × 1024 bytes is returned whole.
  EXPECT_EQ(BatchPayload::describe(whole), whole);
  // A two-byte character across the cut goes whole into the part left out.
  const std::string body = std::string(64 * 1024 - 1, 'a') + "\xC3\xA9" + std::string(10, 'b');
  // The cut keeps 65535 bytes, and the part left out is the two-byte character plus ten "b"s: 2 +
  // 10 = 12 bytes.
  EXPECT_EQ(BatchPayload::describe(body),
            std::string(64 * 1024 - 1, 'a') + " ... [12 bytes left out]");
}

}  // namespace
}  // namespace vexora
