/*
 * Checks the application, user, referrer and device records that the context models build as JSON.
 * Fake bundle, device, screen, telephony, advertising and console services are routed through one
 * ScopedOverride, over a mocked clock, fixed ICU locale and time zone, and a temporary app home
 * with its own user defaults. Each test changes a fake or a stored default and reads a record
 * again, which shows which members are read afresh and which are kept from the first read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "context/UIDevice.hpp"
#include "context/UIScreen.hpp"
#include "context/VXApplicationModel.hpp"
#include "context/VXDeviceModel.hpp"
#include "context/VXReferrerModel.hpp"
#include "context/VXUserModel.hpp"
#include "platform/Locale.hpp"
#include "platform/Platform.hpp"
#include "platform/linux/SqliteUserDefaults.hpp"
#include "support/CapturingConsole.hpp"
#include "support/FakeAdvertisingIdentifierManager.hpp"
#include "support/FakeBundle.hpp"
#include "support/FakeDevice.hpp"
#include "support/FakeScreen.hpp"
#include "support/FakeTelephony.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedAppHome.hpp"
#include "support/ScopedIcuDefaults.hpp"

using nlohmann::json;
using vexora::VXApplicationModel;
using vexora::VXDeviceModel;
using vexora::VXReferrerModel;
using vexora::VXUserModel;
using vexora::platform::Platform;

namespace {

const vexora::platform::AdvertisingIdentifierManager::Identifier kAdId{
    0xe6, 0x21, 0xe1, 0xf8, 0xc3, 0x6c, 0x49, 0x5a, 0x93, 0xfc, 0x0c, 0x24, 0x7a, 0x3e, 0x6e, 0x5f};

class ContextRecordsTest : public testing::Test {
 protected:
  // These defaults give every record a known version, bundle identifier, system and advertising
  // identifier. Individual tests overwrite them as needed.
  ContextRecordsTest() {
    bundle.set("CFBundleShortVersionString", "2.3.1");
    bundle.setIdentifier("com.example.shop");
    device.setSystemName("Linux");
    device.setSystemVersion("12");
    advertising.setIdentifier(kAdId);
  }

  std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               env.clock().now().time_since_epoch())
        .count();
  }

  // Checks that every member of a record is a JSON string rather than a number or a Boolean.
  static void expectAllTexts(const json& record) {
    ASSERT_TRUE(record.is_object());
    for (const auto& [key, value] : record.items())
      EXPECT_TRUE(value.is_string()) << key << ": " << value;
  }

  // Members are built in declaration order and destroyed in reverse. The clock and ICU defaults
  // therefore exist before the fakes, and the override, declared last, is undone before any fake
  // it points to is destroyed.
  vexora::test::MockTimeEnvironment env;
  vexora::test::ScopedIcuDefaults icu{"fr_FR", "Europe/Paris"};
  vexora::test::ScopedAppHome app;
  vexora::platform::SqliteUserDefaults& defaults = app.userDefaults();
  vexora::test::FakeBundle bundle{json::object()};
  vexora::test::FakeDevice device;
  vexora::test::FakeAdvertisingIdentifierManager advertising;
  vexora::test::FakeTelephony telephony;
  vexora::test::FakeScreen screen{375, 812, 3};
  vexora::test::CapturingConsole console;
  Platform::ScopedOverride scope{{.bundle = &bundle,
                                  .device = &device,
                                  .console = &console,
                                  .screen = &screen,
                                  .telephony = &telephony,
                                  .advertising = &advertising}};
};

// install_e is the clock's current time in milliseconds on each call. installTime stays the same
// after the clock moves 1500 ms, so it is not the current time.
TEST_F(ContextRecordsTest, ApplicationRecordNamesTheHostAndItsBuildingTime) {
  const json record = VXApplicationModel::vx_GetApplicationParameters("k3y");
  expectAllTexts(record);
  EXPECT_EQ(record.size(), 7u);
  EXPECT_EQ(record["key"], "k3y");
  EXPECT_EQ(record["version"], "2.3.1");
  EXPECT_EQ(record["channel"], "Organic");
  EXPECT_EQ(record["sdkVersion"], "4.1.0");
  EXPECT_EQ(record["installSource"], "com.example.shop");
  EXPECT_EQ(record["install_e"], std::to_string(nowMillis()));

  const std::string installTime = record["installTime"];
  env.clock().advance(std::chrono::milliseconds(1500));
  const json later = VXApplicationModel::vx_GetApplicationParameters("k3y");
  EXPECT_EQ(later["install_e"], std::to_string(nowMillis()));
  EXPECT_NE(later["install_e"], record["install_e"]);
  EXPECT_EQ(later["installTime"], installTime);
}

// A version that is absent or not a string, such as 7, a list or true, gives an empty text rather
// than an error. Removing the identifier also empties installSource.
TEST_F(ContextRecordsTest, MissingOrForeignBundleValuesGiveEmptyTexts) {
  const std::pair<const char*, json> versions[] = {
      {"absent", nullptr}, {"a number", 7}, {"a list", json::array({"1.0"})}, {"a Boolean", true}};
  bundle.remove("CFBundleIdentifier");
  for (const auto& [what, version] : versions) {
    if (version.is_null()) {
      bundle.remove("CFBundleShortVersionString");
    } else {
      bundle.set("CFBundleShortVersionString", version);
    }
    EXPECT_EQ(VXApplicationModel::getVersionNumber(), "") << what;
    const json record = VXApplicationModel::vx_GetApplicationParameters("k3y");
    EXPECT_EQ(record["version"], "") << what;
    EXPECT_EQ(record["installSource"], "") << what;
  }
  bundle.clear();
  EXPECT_EQ(VXApplicationModel::getVersionNumber(), "");
  EXPECT_EQ(VXApplicationModel::vx_GetBundelID(), "");
}

// The record has four members until a non-empty vexora_userId is stored. A stored empty text still
// leaves four members; "5f1c0a" adds "id" as a fifth.
TEST_F(ContextRecordsTest, UserRecordGainsTheIdOnlyOnceOneIsStored) {
  json record = VXUserModel::vx_GetUserParameter();
  expectAllTexts(record);
  EXPECT_EQ(record, (json{{"idfa", ""},
                          {"advertisingId", ""},
                          {"imei", ""},
                          {"deviceId", "6F9619FF-8B86-5011-B42D-00C04FC964FF"}}));
  defaults.setValue("vexora_userId", "");
  EXPECT_EQ(VXUserModel::vx_GetUserParameter().size(), 4u);
  defaults.setValue("vexora_userId", "5f1c0a");
  record = VXUserModel::vx_GetUserParameter();
  expectAllTexts(record);
  EXPECT_EQ(record.size(), 5u);
  EXPECT_EQ(record["id"], "5f1c0a");
}

// idfa follows the tracking switch. deviceId is empty when the device gives no vendor identifier.
TEST_F(ContextRecordsTest, UserRecordFollowsTrackingAndTheVendorIdentifier) {
  advertising.setTrackingEnabled(true);
  device.setIdentifierForVendor(std::nullopt);
  const json record = VXUserModel::vx_GetUserParameter();
  EXPECT_EQ(record["idfa"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(record["deviceId"], "");
}

// opentime is truncated to whole seconds: 1700000000 s plus 900 ms gives "1700000000", not a
// rounded-up value. The campaign texts are fixed, and both Google times are "-1".
TEST_F(ContextRecordsTest, ReferrerRecordHasFixedCampaignTextsAndWholeOpeningSeconds) {
  using namespace std::chrono;
  env.clock().setWallTime(vexora::platform::WallTime(
      duration_cast<system_clock::duration>(seconds(1700000000) + milliseconds(900))));
  const json record = VXReferrerModel::vx_GetReferrerParameters();
  expectAllTexts(record);
  EXPECT_EQ(record, (json{{"utm_source", ""},
                          {"utm_medium", ""},
                          {"utm_term", ""},
                          {"utm_content", ""},
                          {"utm_campaign", ""},
                          {"anid", ""},
                          {"opentime", "1700000000"},
                          {"g_clicktime", "-1"},
                          {"g_installstart", "-1"}}));
}

// Tracking is never enabled in this fixture, so opt_out is "0". language takes only the language
// part of fr_FR, and mcc and mnc come from the carrier set above.
TEST_F(ContextRecordsTest, DeviceRecordHasSixteenMembersWithTheirTypes) {
  telephony.setCarrier(vexora::platform::Carrier{"Jio", "405", "857"});
  defaults.setValue("vxLATitudeVX", "28.5");  // a stored fix is not sent
  defaults.setValue("vxLONGitudeVX", "77.25");
  const json record = VXDeviceModel::vx_GetDeviceParameters();
  EXPECT_EQ(record.size(), 16u);
  const json expected = {
      {"model", vexora::UIDevice::vx_modelName()},
      {"brand", "Apple Inc."},
      {"os", "Linux"},
      {"osVersion", "12"},
      {"screenWidth", 375.0},
      {"screenHeight", 812.0},
      {"language", "fr"},
      {"mcc", "405"},
      {"mnc", "857"},
      {"user_agent", ""},
      {"network", "wifi"},
      {"latitude", ""},
      {"longitude", ""},
      {"accuracy", ""},
      {"opt_out", "0"},
      {"devDensity", vexora::UIScreen::pointsPerInch().value_or(0.0)},
  };
  EXPECT_EQ(record, expected);
  // Only the screen sizes and density are floating-point numbers; every other member must be text.
  for (const char* number : {"screenWidth", "screenHeight", "devDensity"}) {
    EXPECT_TRUE(record[number].is_number_float()) << number;
  }
  for (const auto& [key, value] : record.items()) {
    if (key != "screenWidth" && key != "screenHeight" && key != "devDensity") {
      EXPECT_TRUE(value.is_string()) << key;
    }
  }
}

// The carrier, locale, stored user agent, tracking and screen size are all read afresh on the
// second call. The model and density equal the first call's, even though the screen's scale
// changed from 3 to 2.
TEST_F(ContextRecordsTest, LaterDeviceRecordsSeeChangesButKeepTheModel) {
  const json first = VXDeviceModel::vx_GetDeviceParameters();
  EXPECT_EQ(first["mcc"], "");
  EXPECT_EQ(first["mnc"], "");
  telephony.setCarrier(vexora::platform::Carrier{"Vodafone", "234", "15"});
  vexora::test::ScopedIcuDefaults::setLocale("de_DE");
  defaults.setValue("vxUserAgent", "Mozilla/5.0");
  advertising.setTrackingEnabled(true);
  screen.set(414, 896, 2);
  const json second = VXDeviceModel::vx_GetDeviceParameters();
  EXPECT_EQ(second["model"], first["model"]);
  EXPECT_EQ(second["devDensity"], first["devDensity"]);
  EXPECT_EQ(second["mcc"], "234");
  EXPECT_EQ(second["mnc"], "15");
  EXPECT_EQ(second["language"], "de");
  EXPECT_EQ(second["user_agent"], "Mozilla/5.0");
  EXPECT_EQ(second["opt_out"], "1");
  EXPECT_EQ(second["screenWidth"], 414.0);
}

// The locale "_US" has an empty language code, and the device record then falls back to "en".
TEST_F(ContextRecordsTest, LocaleWithoutLanguageSendsEnglish) {
  vexora::test::ScopedIcuDefaults::setLocale("_US");
  ASSERT_EQ(vexora::platform::Locale::current().languageCode(), "");
  EXPECT_EQ(VXDeviceModel::vx_GetDeviceParameters()["language"], "en");
}

}  // namespace
