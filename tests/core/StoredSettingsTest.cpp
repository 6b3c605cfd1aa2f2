/*
 * Tests the stored-settings functions over a real store file in a temporary app home, with console
 * lines captured. Checks made after reopen() show that a value outlasted reopening the store, not
 * only that it was held in memory. Values are texts: missing keys read empty, dictionary entries
 * become separate keys, and values that are not texts become JSON text on the way in or read as
 * empty on the way out.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "core/VX_Time.hpp"
#include "platform/Platform.hpp"
#include "support/CapturingConsole.hpp"
#include "support/ScopedAppHome.hpp"

using nlohmann::json;
using vexora::getUserDefault;
using vexora::removeUserDefault;
using vexora::setDictUserDefault;
using vexora::setUserDefault;
using vexora::VX_Constant;
using vexora::VX_Time;
using vexora::platform::Platform;

namespace {

// The settings functions over a real store file in a temporary home.
class StoredSettingsTest : public testing::Test {
 protected:
  void reopen() { app_.reopenUserDefaults(); }

  vexora::test::ScopedAppHome app_;
  vexora::test::CapturingConsole console_;
  Platform::ScopedOverride scope_{{.console = &console_}};
};

TEST_F(StoredSettingsTest, NeverWrittenAndEmptyKeysReadEmpty) {
  // A key set to empty and a key never written cannot be told apart, and neither one logs a line.
  setUserDefault(VX_Constant::kUSER_AGENT, "");
  EXPECT_EQ(getUserDefault(VX_Constant::kUSER_AGENT), "");
  EXPECT_EQ(getUserDefault(VX_Constant::kVX_USER_ID), "");
  EXPECT_EQ(getUserDefault(""), "");
  EXPECT_TRUE(console_.lines().empty());
}

TEST_F(StoredSettingsTest, TextsSurviveReopeningAndKeysAreCaseSensitive) {
  setUserDefault(VX_Constant::kVX_USER_ID, "u-1");
  // The later write replaces the earlier one.
  setUserDefault(VX_Constant::kVX_USER_ID, "u-2");
  setUserDefault("vexora_userid", "other");
  setUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE, "FALSE");
  reopen();
  EXPECT_EQ(getUserDefault(VX_Constant::kVX_USER_ID), "u-2");
  EXPECT_EQ(getUserDefault("vexora_userid"), "other");
  EXPECT_EQ(getUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE), "FALSE");
}

TEST_F(StoredSettingsTest, TimeRecordIsStoredEntryByEntry) {
  setDictUserDefault(json{{VX_Time::kTIME, "09:05:03"},
                          {VX_Time::kDATE, "2024-12-30"},
                          {VX_Time::kEPOCH, "1735549503000"}});
  reopen();
  EXPECT_EQ(getUserDefault("time"), "09:05:03");
  EXPECT_EQ(getUserDefault("date"), "2024-12-30");
  EXPECT_EQ(getUserDefault("time_e"), "1735549503000");
  // The store holds each entry as a JSON string under its own key, not the whole dictionary as one
  // value.
  EXPECT_EQ(app_.userDefaults().value("time"), json("09:05:03"));  // a JSON text, not the object
}

TEST_F(StoredSettingsTest, DictionaryEntriesThatAreNotTextsAreStoredAsJsonText) {
  // Entries that are not strings are stored as their compact JSON text.
  setDictUserDefault(json{{"n", 42}, {"b", true}, {"list", {1, "a"}}, {"none", nullptr}});
  EXPECT_EQ(getUserDefault("n"), "42");
  EXPECT_EQ(getUserDefault("b"), "true");
  EXPECT_EQ(getUserDefault("list"), "[1,\"a\"]");
  EXPECT_EQ(getUserDefault("none"), "null");

  // An array is refused with a console line and nothing is stored, so "time" stays empty.
  setDictUserDefault(json::array({"time", "x"}));
  EXPECT_TRUE(console_.contains("must be a dictionary"));
  EXPECT_EQ(getUserDefault("time"), "");
}

TEST_F(StoredSettingsTest, RemovedKeyReadsEmptyNowAndAfterReopening) {
  setUserDefault(VX_Constant::kTOKEN_STORED, "tok");
  removeUserDefault(VX_Constant::kTOKEN_STORED);
  EXPECT_EQ(getUserDefault(VX_Constant::kTOKEN_STORED), "");
  // Removing a key that was never there passes silently.
  removeUserDefault("never-there");
  reopen();
  EXPECT_EQ(getUserDefault(VX_Constant::kTOKEN_STORED), "");
}

TEST_F(StoredSettingsTest, ForeignValueThatIsNotATextReadsEmpty) {
  const json foreign[] = {5, 2.5, true, nullptr, json{{"a", 1}}, json::array({"x"})};
  for (const auto& value : foreign) {
    console_.clear();
    // Writes straight into the store without going through setUserDefault.
    app_.userDefaults().setValue(VX_Constant::kAPP_KEY, value);  // as the host application might
    EXPECT_EQ(getUserDefault(VX_Constant::kAPP_KEY), "") << value.dump();
    // The logged line names the key and the kind of value it holds.
    EXPECT_TRUE(console_.contains("\"vexoraappkeyconstant\" holds a")) << value.dump();
    EXPECT_EQ(app_.userDefaults().value(VX_Constant::kAPP_KEY),
              value);  // left as the host wrote it
  }
}

TEST_F(StoredSettingsTest, ManyThreadsWriteAndReadAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 100;
  std::vector<std::thread> threads;
  // In every round, each of the eight threads writes its own key and then one shared key.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string own = "key-" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        setUserDefault(own, std::to_string(i));
        setUserDefault("shared", own);
        EXPECT_EQ(getUserDefault(own), std::to_string(i));
        // The shared key always begins with "key-", the start that every writer uses.
        EXPECT_EQ(getUserDefault("shared").rfind("key-", 0), 0u);
      }
    });
  }
  for (auto& th : threads) th.join();
  reopen();
  for (int t = 0; t < kThreads; ++t) {
    // After the joins and a reopen, each thread's own key holds its last round's value, 99.
    EXPECT_EQ(getUserDefault("key-" + std::to_string(t)), std::to_string(kRounds - 1));
  }
}

}  // namespace
