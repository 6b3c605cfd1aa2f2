/*
 * Pins the exact texts of the VX_* key constants and the endpoint URLs built on VXSettings'
 * collector host. It also checks the deviceIdText format and the VXSettings checks of
 * VEXORA_COLLECTOR_HOST and VEXORA_DEVICE_ID_PASSWORD. Behaviour fixed once per process is checked
 * in child processes started from helper binaries, whose output is read as named fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/VXSettings.hpp"
#include "core/VX_API.hpp"
#include "core/VX_Application.hpp"
#include "core/VX_Constant.hpp"
#include "core/VX_Device.hpp"
#include "core/VX_OtherEvent.hpp"
#include "core/VX_Referrer.hpp"
#include "core/VX_SimpleEvent.hpp"
#include "core/VX_Time.hpp"
#include "core/VX_User.hpp"
#include "platform/Platform.hpp"
#include "support/CapturingConsole.hpp"
#include "support/ChildProcess.hpp"

using namespace vexora;
using vexora::platform::Platform;

namespace {

struct Row {
  const char* name;
  std::string_view actual;
  std::string_view expected;
};

// The texts the collector and the stored settings depend on, with the easily confused ones.
TEST(ConstantsTest, TextsAreExact) {
  // Odd spellings and mixed case are part of the stored keys and must match byte for byte. Both
  // event classes share "countEvent".
  const Row rows[] = {
      {"VX_Device.kNETWORK_TYPE", VX_Device::kNETWORK_TYPE, "network"},
      {"VX_Device.kBRAND_DEFAULT", VX_Device::kBRAND_DEFAULT, "Apple Inc."},
      {"VX_Device.OPT_OUT", VX_Device::OPT_OUT, "opt_out"},
      {"VX_Device.DEVICE_DENSITY", VX_Device::DEVICE_DENSITY, "devDensity"},
      {"VX_Device.USER_AGENT", VX_Device::USER_AGENT, "user_agent"},
      {"VX_Device.kOS_VERSION", VX_Device::kOS_VERSION, "osVersion"},
      {"VX_Referrer.kUTM_CONTENT_ID", VX_Referrer::kUTM_CONTENT_ID, "utm_content"},
      {"VX_Referrer.kOPEN_TIME", VX_Referrer::kOPEN_TIME, "opentime"},
      {"VX_Referrer.kCLICK_TIME", VX_Referrer::kCLICK_TIME, "g_clicktime"},
      {"VX_Referrer.kINSTALL_START_TIME", VX_Referrer::kINSTALL_START_TIME, "g_installstart"},
      {"VX_User.kVEXORA_ID", VX_User::kVEXORA_ID, "id"},
      {"VX_User.kAD_ID", VX_User::kAD_ID, "advertisingId"},
      {"VX_User.kDEVICE_ID", VX_User::kDEVICE_ID, "deviceId"},
      {"VX_Time.kEPOCH", VX_Time::kEPOCH, "time_e"},
      {"VX_Application.kINSTALL_TIME_EPOCH", VX_Application::kINSTALL_TIME_EPOCH, "install_e"},
      {"VX_Application.kINSTALL_TIME", VX_Application::kINSTALL_TIME, "installTime"},
      {"VX_Application.kAPP_KEY", VX_Application::kAPP_KEY, "key"},
      {"VX_Application.kINSTALL_SOURCE", VX_Application::kINSTALL_SOURCE, "installSource"},
      {"VX_SimpleEvent.kCOUNT", VX_SimpleEvent::kCOUNT, "countEvent"},
      {"VX_OtherEvent.kCOUNT", VX_OtherEvent::kCOUNT, "countEvent"},
      {"VX_OtherEvent.kPARAMS", VX_OtherEvent::kPARAMS, "params"},
      {"VX_Constant.kAPP_KEY", VX_Constant::kAPP_KEY, "vexoraappkeyconstant"},
      {"VX_Constant.kVX_USER_ID", VX_Constant::kVX_USER_ID, "vexora_userId"},
      {"VX_Constant.kCREATED_TIME", VX_Constant::kCREATED_TIME, "createdDate"},
      {"VX_Constant.kDAILY_UNIQUE_TIME", VX_Constant::kDAILY_UNIQUE_TIME, "vx_daily_unique_time"},
      {"VX_Constant.kCUSTOM_UNIQUE_TIME", VX_Constant::kCUSTOM_UNIQUE_TIME, "vx_CustomUnique_time"},
      {"VX_Constant.kCUSTOM_TIME_INTERVAL", VX_Constant::kCUSTOM_TIME_INTERVAL,
       "interval_vx_interval"},
      {"VX_Constant.kIS_FIR_TOKEN_UPDATE", VX_Constant::kIS_FIR_TOKEN_UPDATE,
       "isfireBaseTOOkenUPdted"},
      {"VX_Constant.kTOKEN_STORED", VX_Constant::kTOKEN_STORED, "vxeoraTokenSTOreLocal"},
      {"VX_Constant.kINTERVAL_FCM_TOKEN", VX_Constant::kINTERVAL_FCM_TOKEN,
       "vexoRATImeFCMINterval"},
      {"VX_Constant.kAPP_KEY_PARAM", VX_Constant::kAPP_KEY_PARAM, "appkey"},
      {"VX_Constant.MISC_CUSTOM_FIVE", VX_Constant::MISC_CUSTOM_FIVE, "custom_five"},
      {"VX_Constant.kUSER_AGENT", VX_Constant::kUSER_AGENT, "vxUserAgent"},
      {"VX_Constant.kLAT", VX_Constant::kLAT, "vxLATitudeVX"},
      {"VX_Constant.kLONG", VX_Constant::kLONG, "vxLONGitudeVX"},
      {"VX_API.kSDK_VERSION_NO", VX_API::kSDK_VERSION_NO, "4.1.0"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.name;
  // "Apple Inc." is 10 bytes, so any non-ASCII look-alike character would make it longer.
  EXPECT_EQ(VX_Device::kBRAND_DEFAULT.size(), 10u);
}

TEST(ConstantsTest, EndpointsHangOffTheCollectorHost) {
  const std::string base = VXSettings::collectorHost() + "/intf/a/1/";
  EXPECT_EQ(VX_API::kBASE_URL(), base);
  EXPECT_EQ(VX_API::kCONFIGURATION_URl(), base + "new?");
  EXPECT_EQ(VX_API::kEVENT_URl(), base + "log?");
  EXPECT_EQ(VX_API::kFIREBASE_TOKEN_UPDATe(), base + "fcmtoken?");
  // Each call returns a reference to one stored string, not a new one.
  EXPECT_EQ(&VX_API::kBASE_URL(), &VX_API::kBASE_URL());
}

TEST(ConstantsTest, DeviceIdTextWrapsTheVendorIdentifier) {
  const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  // 10 characters of "Optional(\"", the 36-character identifier and 2 closing characters make 48.
  const std::string text = VX_Constant::deviceIdText(id);
  EXPECT_EQ(text, "Optional(\"" + id + "\")");
  EXPECT_EQ(text.size(), 48u);
  EXPECT_EQ(VX_Constant::deviceIdText(std::nullopt), "nil");
}

TEST(ConstantsTest, DeviceIdTextIsFixedAtFirstUseEvenUnderConcurrentFirstUse) {
  const auto helper = test::helperPath("device_id_text");
  // In "with-id" mode the child reads the text from several callers at once. distinct = 1 means
  // they all agreed, and later is read after that.
  auto seen = test::outputFields(test::runChild({helper, "with-id"}).output);
  EXPECT_EQ(seen["text"], "Optional(\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\")");
  EXPECT_EQ(seen["text"].size(), 48u);
  EXPECT_EQ(seen["distinct"], "1");
  EXPECT_EQ(seen["requests"], "1");  // the device is asked once per process
  EXPECT_EQ(seen["later"], seen["text"]);

  // Without a vendor identifier at first use the process keeps "nil", even once one appears.
  seen = test::outputFields(test::runChild({helper, "without-id"}).output);
  EXPECT_EQ(seen["text"], "nil");
  EXPECT_EQ(seen["distinct"], "1");
  EXPECT_EQ(seen["requests"], "1");
  EXPECT_EQ(seen["later"], "nil");
}

// One setting value (nullopt means unset) and whether it is accepted as given.
struct SettingCase {
  std::optional<std::string> value;
  bool accepted;
};

TEST(SettingsTest, CollectorHostMustBeAHostWithAnOptionalPort) {
  const SettingCase cases[] = {
      {"collector.example.com", true},
      {"collector.localhost:8443", true},
      {"127.0.0.1:9000", true},
      {"[::1]:8443", true},
      {"", false},
      {"https://evil.example", false},
      {"evil.example/path?x=", false},
      {"user@evil.example", false},
      {"a b", false},
      {"host#frag", false},
      {".leading", false},
  };
  // Each case gets a fresh console, so messages from one case cannot satisfy the next.
  for (const auto& c : cases) {
    test::CapturingConsole console;
    Platform::ScopedOverride scope({.console = &console});
    const std::string host = VXSettings::collectorHostFrom(c.value);
    // An accepted host comes back unchanged and silently. A rejected one gives the default and a
    // message naming the variable.
    if (c.accepted) {
      EXPECT_EQ(host, *c.value);
      EXPECT_TRUE(console.lines().empty()) << *c.value;
    } else {
      EXPECT_EQ(host, VXSettings::defaultCollectorHost()) << *c.value;
      EXPECT_TRUE(console.contains("VEXORA_COLLECTOR_HOST")) << *c.value;
    }
  }
  EXPECT_EQ(VXSettings::collectorHostFrom(std::nullopt), VXSettings::defaultCollectorHost());
}

// Only exactly one ASCII byte is accepted, so the two-byte é and the lone 0xFF are both rejected.
TEST(SettingsTest, DeviceIdPasswordMustBeOneAsciiCharacterAndIsNeverPrinted) {
  const SettingCase cases[] = {
      {"k", true},
      {"#", true},
      {"", false},
      {"kk", false},
      {"\xc3\xa9", false},
      {"\xff", false},
      {"secret-password", false},
  };
  for (const auto& c : cases) {
    test::CapturingConsole console;
    Platform::ScopedOverride scope({.console = &console});
    const std::string password = VXSettings::deviceIdPasswordFrom(c.value);
    if (c.accepted) {
      EXPECT_EQ(password, *c.value);
      EXPECT_TRUE(console.lines().empty());
    } else {
      EXPECT_EQ(password, VXSettings::defaultDeviceIdPassword());
      EXPECT_TRUE(console.contains("VEXORA_DEVICE_ID_PASSWORD"));
      // The empty value is skipped, since every text contains it.
      if (!c.value->empty()) {
        EXPECT_FALSE(console.contains(*c.value));
      }
    }
  }
}

// The child reads both variables from its environment. Empty values fall back to the defaults.
TEST(SettingsTest, ProcessSettingsComeFromTheEnvironmentOnce) {
  const auto helper = test::helperPath("api_settings");
  auto seen =
      test::outputFields(test::runChild({helper}, {{"VEXORA_COLLECTOR_HOST", "c.localhost:9443"},
                                                   {"VEXORA_DEVICE_ID_PASSWORD", "z"}})
                             .output);
  EXPECT_EQ(seen["base"], "c.localhost:9443/intf/a/1/");
  EXPECT_EQ(seen["configuration"], "c.localhost:9443/intf/a/1/new?");
  EXPECT_EQ(seen["event"], "c.localhost:9443/intf/a/1/log?");
  EXPECT_EQ(seen["firebase"], "c.localhost:9443/intf/a/1/fcmtoken?");
  EXPECT_EQ(seen["password"], "z");

  seen = test::outputFields(
      test::runChild({helper}, {{"VEXORA_COLLECTOR_HOST", ""}, {"VEXORA_DEVICE_ID_PASSWORD", ""}})
          .output);
  EXPECT_EQ(seen["base"], std::string(VXSettings::defaultCollectorHost()) + "/intf/a/1/");
  EXPECT_EQ(seen["password"], VXSettings::defaultDeviceIdPassword());
}

}  // namespace
