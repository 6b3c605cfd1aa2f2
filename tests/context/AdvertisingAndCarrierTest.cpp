/*
 * Checks the advertising and carrier readers against fake platform services installed through
 * Platform::ScopedOverride, and against the default platform when no override is in place. Each
 * reader is static and asks the platform on every call, so a test changes a fake between calls and
 * sees the change at once.
 */
#include <gtest/gtest.h>

#include "context/VxCarrierInformation.hpp"
#include "context/Vx_IDFA.hpp"
#include "context/vx_GetNetworkType.hpp"
#include "platform/Platform.hpp"
#include "support/FakeAdvertisingIdentifierManager.hpp"
#include "support/FakeTelephony.hpp"

using vexora::Vx_IDFA;
using vexora::VxCarrierInformation;
using vexora::platform::Carrier;
using vexora::platform::Platform;

namespace {

const vexora::platform::AdvertisingIdentifierManager::Identifier kIdentifier{
    0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71, 0x82, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9};

TEST(AdvertisingStateTest, TrackingDecidesIdentifierAndOptOut) {
  vexora::test::FakeAdvertisingIdentifierManager manager;
  Platform::ScopedOverride scope({.advertising = &manager});
  manager.setIdentifier(kIdentifier);

  // With tracking off, the identifier is withheld and opt_out reads "0", even though the fake
  // holds an identifier.
  manager.setTrackingEnabled(false);
  EXPECT_TRUE(Vx_IDFA::limited());
  EXPECT_EQ(Vx_IDFA::identifier(), "");
  EXPECT_EQ(Vx_IDFA::opt_out(), "0");

  manager.setTrackingEnabled(true);
  EXPECT_FALSE(Vx_IDFA::limited());
  // The identifier is sent as uppercase hex in groups of 8-4-4-4-12.
  EXPECT_EQ(Vx_IDFA::identifier(), "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
  EXPECT_EQ(Vx_IDFA::opt_out(), "1");

  // Whatever identifier the platform gives is sent while tracking is allowed, the zero one too.
  manager.setIdentifier({});
  EXPECT_EQ(Vx_IDFA::identifier(), "00000000-0000-0000-0000-000000000000");
}

// No override is installed here, so the default platform answers, and it reports tracking as
// limited.
TEST(AdvertisingStateTest, LinuxNeverAllowsTracking) {
  EXPECT_TRUE(Vx_IDFA::limited());
  EXPECT_EQ(Vx_IDFA::identifier(), "");
  EXPECT_EQ(Vx_IDFA::opt_out(), "0");
}

struct CarrierCase {
  const char* what;
  std::optional<Carrier> carrier;
  const char* name;
  const char* mcc;
  const char* mnc;
};

TEST(CarrierInformationTest, CodesOrEmptyTextsReadAfreshEachCall) {
  vexora::test::FakeTelephony telephony;
  Platform::ScopedOverride scope({.telephony = &telephony});
  const CarrierCase cases[] = {
      {"no provider", std::nullopt, "", "", ""},
      {"provider with codes", Carrier{"Jio", "405", "857"}, "Jio", "405", "857"},
      {"provider without codes", Carrier{"Roaming", std::nullopt, std::nullopt}, "Roaming", "", ""},
      {"codes kept as text", Carrier{std::nullopt, "310", "026"}, "", "310", "026"},
  };
  for (const auto& c : cases) {
    telephony.setCarrier(c.carrier);
    EXPECT_EQ(VxCarrierInformation::getCarrierName(), c.name) << c.what;
    EXPECT_EQ(VxCarrierInformation::getMCC(), c.mcc) << c.what;
    EXPECT_EQ(VxCarrierInformation::getMNC(), c.mnc) << c.what;
  }
  // Four cases of three getters each make 12 reads, so no getter caches the carrier between calls.
  EXPECT_EQ(telephony.reads(), 12);
}

TEST(CarrierInformationTest, LinuxHasNoProviderAndNetworkIsWifi) {
  EXPECT_EQ(VxCarrierInformation::getMCC(), "");
  EXPECT_EQ(VxCarrierInformation::getMNC(), "");
  EXPECT_EQ(vexora::vx_GetNetworkType(), "wifi");
}

}  // namespace
