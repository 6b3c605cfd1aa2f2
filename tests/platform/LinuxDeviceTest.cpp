/*
 * Tests LinuxDevice. Its static helpers turn a machine id and the vendor part of a bundle
 * identifier into a version 5 UUID. Instances are built on Files paths and read the system name,
 * system version and vendor identifier from them. The fixture writes os-release and machine-id
 * into a temporary home and overrides Platform's bundle with a FakeBundle, so each test controls
 * the identifier the device sees. Files are written before the device is built, and the bundle
 * identifier can change between calls.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/linux/LinuxDevice.hpp"
#include "support/FakeBundle.hpp"
#include "support/TempHome.hpp"

using vexora::platform::LinuxDevice;
using vexora::platform::Platform;
namespace fs = std::filesystem;

namespace {

// Two 32-digit lower-case hex machine ids.
const std::string kMachineA = "4c4c4544004d5a10804cb8c04f4a4d32";
const std::string kMachineB = "0123456789abcdef0123456789abcdef";

// Upper-case 8-4-4-4-12 hex digits with the version 5 and RFC 4122 variant bits.
bool isVersion5Uuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return s[14] == '5' && std::string("89AB").find(s[19]) != std::string::npos;
}

TEST(LinuxDeviceTest, VendorPartDropsTheLastLabel) {
  // The vendor part is everything before the last dot. An identifier with no dot, or an empty one,
  // gives empty text.
  const std::pair<std::string, std::string> cases[] = {{"com.acme.shop", "com.acme"},
                                                       {"com.acme", "com"},
                                                       {"app", ""},
                                                       {"", ""},
                                                       {"a.b.c.d", "a.b.c"}};
  for (const auto& [id, vendor] : cases) EXPECT_EQ(LinuxDevice::vendorPart(id), vendor) << id;
}

TEST(LinuxDeviceTest, VendorIdentifierIsAStableUuidPerMachineAndVendor) {
  const auto a = LinuxDevice::vendorIdentifier(kMachineA, "com.acme");
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(isVersion5Uuid(*a)) << *a;
  // A trailing newline on the machine id does not change the result.
  EXPECT_EQ(LinuxDevice::vendorIdentifier(kMachineA + "\n", "com.acme"), a);

  std::set<std::string> distinct{*a};
  distinct.insert(*LinuxDevice::vendorIdentifier(kMachineA, "com.other"));
  distinct.insert(*LinuxDevice::vendorIdentifier(kMachineA, ""));
  distinct.insert(*LinuxDevice::vendorIdentifier(kMachineB, "com.acme"));
  // Changing the vendor or the machine changes the UUID, and an empty vendor still yields one.
  EXPECT_EQ(distinct.size(), 4u);
  // The machine id itself does not show through.
  for (const auto& id : distinct) EXPECT_EQ(id.find("4C4C4544"), std::string::npos);
}

TEST(LinuxDeviceTest, NoVendorIdentifierWithoutAUsableMachineId) {
  // Rejected inputs: empty text, a word, 31 digits, 33 digits, and non-hex characters.
  for (const std::string& bad :
       std::vector<std::string>{"", "uninitialized", kMachineA.substr(1), kMachineA + "0",
                                "zz4c4544004d5a10804cb8c04f4a4d32"}) {
    EXPECT_FALSE(LinuxDevice::vendorIdentifier(bad, "com.acme").has_value()) << bad;
  }
}

class LinuxDeviceFilesTest : public testing::Test {
 protected:
  LinuxDevice::Files files(const std::string& osRelease,
                           const std::optional<std::string>& machineId) {
    // The second path is never created. os-release is written only for non-empty text, and
    // machine-id only when one is given.
    LinuxDevice::Files f{home_.path() / "os-release", home_.path() / "missing",
                         home_.path() / "machine-id"};
    if (!osRelease.empty()) std::ofstream(f.osRelease) << osRelease;
    if (machineId) std::ofstream(f.machineId) << *machineId;
    return f;
  }

  vexora::test::TempHome home_;
  vexora::test::FakeBundle bundle_;
  Platform::ScopedOverride scope_{{.bundle = &bundle_}};
};

TEST_F(LinuxDeviceFilesTest, NamesComeFromOsRelease) {
  LinuxDevice device(
      files("# comment\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
            "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n",
            kMachineA));
  EXPECT_EQ(device.systemName(), "Debian GNU/Linux");
  EXPECT_EQ(device.systemVersion(), "12");
}

TEST_F(LinuxDeviceFilesTest, NamesFallBackToUname) {
  struct utsname uts {};
  ASSERT_EQ(uname(&uts), 0);
  LinuxDevice device(files("", kMachineA));
  EXPECT_EQ(device.systemName(), uts.sysname);
  EXPECT_EQ(device.systemVersion(), uts.release);
  // A rolling release names no version: the kernel's stands in.
  LinuxDevice rolling(files("NAME='Arch Linux'\n", kMachineA));
  EXPECT_EQ(rolling.systemName(), "Arch Linux");
  EXPECT_EQ(rolling.systemVersion(), uts.release);
}

TEST_F(LinuxDeviceFilesTest, VendorIdentifierIsSharedByOneVendorsApplications) {
  LinuxDevice device(files("", kMachineA + "\n"));
  bundle_.setIdentifier("com.acme.shop");
  const auto shop = device.identifierForVendor();
  ASSERT_TRUE(shop.has_value());
  EXPECT_EQ(shop, LinuxDevice::vendorIdentifier(kMachineA, "com.acme"));
  EXPECT_EQ(device.identifierForVendor(), shop);  // stable

  // The result follows the bundle identifier at each call. Another application from the same
  // vendor gets the same UUID, and another vendor gets a different one.
  bundle_.setIdentifier("com.acme.game");
  EXPECT_EQ(device.identifierForVendor(), shop);
  bundle_.setIdentifier("org.other.shop");
  EXPECT_NE(device.identifierForVendor(), shop);
  bundle_.clear();
  // With no identifier, the vendor part is empty, matching vendorIdentifier with "".
  EXPECT_EQ(device.identifierForVendor(), LinuxDevice::vendorIdentifier(kMachineA, ""));
}

TEST_F(LinuxDeviceFilesTest, NoVendorIdentifierWithoutAMachineIdFile) {
  LinuxDevice device(files("", std::nullopt));
  bundle_.setIdentifier("com.acme.shop");
  // Without a machine-id file there is no vendor identifier, even when the bundle has an
  // identifier.
  EXPECT_FALSE(device.identifierForVendor().has_value());
}

TEST_F(LinuxDeviceFilesTest, ConcurrentFirstUseSeesOneAnswer) {
  LinuxDevice device(files("NAME=Debian\nVERSION_ID=12\n", kMachineA));
  bundle_.setIdentifier("com.acme.shop");
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      seen[static_cast<std::size_t>(i)] = device.identifierForVendor();
      EXPECT_EQ(device.systemName(), "Debian");
    });
  }
  for (auto& t : threads) t.join();
  // All eight threads must see one answer, and it must be present.
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_TRUE(seen[0].has_value());
}

}  // namespace
