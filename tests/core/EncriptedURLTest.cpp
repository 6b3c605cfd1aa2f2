#include "core/encriptedURL.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/StoredSettings.hpp"
#include "core/VXSettings.hpp"
#include "core/VX_API.hpp"
#include "core/VX_Constant.hpp"
#include "platform/Platform.hpp"
#include "support/CapturingConsole.hpp"
#include "support/FakeBundle.hpp"
#include "support/ScopedAppHome.hpp"

namespace vexora {
namespace {

using platform::Platform;

bool failingSource(unsigned char*, std::size_t) { return false; }

// Addresses over real stored settings, a host version of "2.5" and captured console lines.
class EncriptedURLTest : public testing::Test {
 protected:
  // Members are built in declaration order, so bundle_ and console_ exist before scope_ takes
  // their addresses, and scope_ is the first to go at teardown.
  EncriptedURLTest()
      : bundle_(nlohmann::json{{"CFBundleShortVersionString", "2.5"}}),
        scope_({.bundle = &bundle_, .console = &console_}) {}

  // Splits an address at "&deviceId=": everything before it, and the value after it.
  static std::pair<std::string, std::string> split(const std::string& address) {
    const std::size_t at = address.find("&deviceId=");
    EXPECT_NE(at, std::string::npos) << address;
    // Ten is the length of "&deviceId=", so the second part starts at the encrypted value.
    return {address.substr(0, at), address.substr(at + 10)};
  }

  test::ScopedAppHome home_;
  test::FakeBundle bundle_;
  test::CapturingConsole console_;
  Platform::ScopedOverride scope_;
};

TEST_F(EncriptedURLTest, LaysOutEachKindOfAddress) {
  setUserDefault(VX_Constant::kVX_USER_ID, "42");
  struct Case {
    TypeAPIUrl type;
    const std::string& endpoint;
    std::string query;  // up to "&deviceId="
  };
  const Case cases[] = {
      {TypeAPIUrl::cofiguration, VX_API::kCONFIGURATION_URl(),
       "appkey=k9&sdkversion=4.1.0&Appversion=2.5"},
      {TypeAPIUrl::event, VX_API::kEVENT_URl(),
       "appkey=k9&sdkversion=4.1.0&Appversion=2.5&userid=42"},
      {TypeAPIUrl::firebase, VX_API::kFIREBASE_TOKEN_UPDATe(),
       "appkey=k9&sdkversion=4.1.0&Appversion=2.5&userid=42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    // Cleared for each case so that each kind of address is judged only by its own lines.
    console_.clear();
    const std::string address = encriptedURL("k9", c.type);
    const auto [head, deviceId] = split(address);
    EXPECT_EQ(head, "https://k9." + c.endpoint + c.query);
    // The encrypted value is checked by decrypting it, because fresh salts make its text different
    // each time.
    EXPECT_EQ(decryptMessage(deviceId, VXSettings::deviceIdPassword()), VX_Constant::kDEVICE_ID());
    // Only the configuration address is built without logging; the other kinds log the whole
    // address and then the app key.
    if (c.type == TypeAPIUrl::cofiguration) {
      EXPECT_TRUE(console_.lines().empty());
    } else {
      EXPECT_EQ(console_.lines(),
                (std::vector<std::string>{"vexora configUrl........................" + address,
                                          "vexora appkey.........................k9"}));
    }
  }
  EXPECT_EQ(VX_API::kEVENT_URl(), VXSettings::collectorHost() + "/intf/a/1/log?");
}

TEST_F(EncriptedURLTest, WithoutAStoredUserIdTheUserIdMemberIsEmpty) {
  const std::string address = encriptedURL("k9", TypeAPIUrl::event);
  // Without a stored user id the userid member is still written, with an empty value.
  EXPECT_NE(address.find("&Appversion=2.5&userid=&deviceId="), std::string::npos) << address;
}

TEST_F(EncriptedURLTest, TwoAddressesDifferOnlyInTheEncryptedDeviceId) {
  setUserDefault(VX_Constant::kVX_USER_ID, "u-7");
  const auto first = split(encriptedURL("k9", TypeAPIUrl::firebase));
  const auto second = split(encriptedURL("k9", TypeAPIUrl::firebase));
  EXPECT_EQ(first.first, second.first);
  // The heads match while the device ids differ, because each encryption draws new random salts
  // and a new IV.
  EXPECT_NE(first.second, second.second);
  // The value goes in character for character, to the end of the address.
  EXPECT_EQ(first.second.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(decryptMessage(second.second, VXSettings::deviceIdPassword()),
            VX_Constant::kDEVICE_ID());
}

TEST_F(EncriptedURLTest, NoAddressAndNoLinesWhenTheRandomSourceFails) {
  // A failing random source gives an empty text and stops before any line is logged.
  EXPECT_EQ(encriptedURL("k9", TypeAPIUrl::event, &failingSource), "");
  EXPECT_TRUE(console_.lines().empty());
  EXPECT_EQ(encriptedConfigurationURL(), "");
}

}  // namespace
}  // namespace vexora
