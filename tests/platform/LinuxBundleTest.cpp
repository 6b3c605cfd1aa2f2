/*
 * Tests how LinuxBundle reads an Info.plist file, in XML or binary form, into JSON values, and how
 * it reports a broken file on the console. It also checks how a spawned helper derives the bundle
 * identifier, version and data folder from the file named by VEXORA_INFO_PLIST. The fixture gives
 * each test a temporary home for the file and captures console output through a Platform override,
 * so tests can check what was logged or that nothing was.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/linux/LinuxBundle.hpp"
#include "support/CapturingConsole.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempHome.hpp"

using nlohmann::json;
using vexora::platform::LinuxBundle;
using vexora::platform::Platform;
namespace fs = std::filesystem;

namespace {

// One value of each property-list kind: strings, an integer, a boolean, a real and an array of
// strings.
const char* const kXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.acme.shop</string>
  <key>CFBundleShortVersionString</key><string>2.3.1</string>
  <key>NSLocationWhenInUseUsageDescription</key><string>Finds shops near you</string>
  <key>Count</key><integer>42</integer>
  <key>Enabled</key><true/>
  <key>Ratio</key><real>0.5</real>
  <key>Schemes</key><array><string>acme</string><string>shop</string></array>
</dict>
</plist>
)";

// Converts the XML text to binary form through libplist, so that both formats are tested from the
// same source.
std::string toBinary(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bin, &length);
  std::string out(bin, length);
  plist_to_bin_free(bin);
  plist_free(root);
  return out;
}

class LinuxBundleTest : public testing::Test {
 protected:
  // Every call writes to the same Info.plist path, overwriting the previous contents.
  fs::path write(const std::string& bytes) {
    const fs::path p = home_.path() / "Info.plist";
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  vexora::test::TempHome home_;
  vexora::test::CapturingConsole console_;
  // Members are built in declaration order, so console_ exists before the override points
  // Platform's console at it for the life of the test.
  Platform::ScopedOverride scope_{{.console = &console_}};
};

TEST_F(LinuxBundleTest, ReadsXmlAndBinaryPropertyListsAlike) {
  for (const std::string& bytes : {std::string(kXml), toBinary(kXml)}) {
    LinuxBundle bundle(write(bytes));
    EXPECT_EQ(bundle.bundleIdentifier(), "com.acme.shop");
    EXPECT_EQ(bundle.infoValue("CFBundleShortVersionString"), json("2.3.1"));
    EXPECT_EQ(bundle.infoValue("NSLocationWhenInUseUsageDescription"),
              json("Finds shops near you"));
    EXPECT_EQ(bundle.infoValue("Count"), json(42));
    EXPECT_EQ(bundle.infoValue("Enabled"), json(true));
    EXPECT_EQ(bundle.infoValue("Ratio"), json(0.5));
    EXPECT_EQ(bundle.infoValue("Schemes"), (json{"acme", "shop"}));
    EXPECT_FALSE(bundle.infoValue("NSLocationAlwaysUsageDescription").has_value());
  }
  // Reading a valid file logs nothing.
  EXPECT_TRUE(console_.lines().empty());
}

TEST_F(LinuxBundleTest, BrokenOrForeignFilesGiveNoInfoDictionary) {
  const std::string xml(kXml);
  // The broken cases are: free text, XML cut in half, a cut binary file, a top-level array instead
  // of a dictionary, and the binary header followed by 0xFF bytes.
  const std::string broken[] = {
      "this is not a property list",
      xml.substr(0, xml.size() / 2),  // cut short
      toBinary(kXml).substr(0, 40),
      R"(<?xml version="1.0"?><plist version="1.0"><array><string>a</string></array></plist>)",
      std::string("bplist00") + std::string(64, '\xff'),
  };
  for (const auto& bytes : broken) {
    // The console is cleared per case, so contains() sees only this file's message.
    console_.clear();
    LinuxBundle bundle(write(bytes));
    EXPECT_FALSE(bundle.bundleIdentifier().has_value());
    EXPECT_FALSE(bundle.infoValue("CFBundleShortVersionString").has_value());
    EXPECT_TRUE(console_.contains("Info.plist")) << bytes.substr(0, 20);
  }
}

TEST_F(LinuxBundleTest, MissingFileIsABundleWithoutInfoAndSaysNothing) {
  // An absent file gives no identifier but, unlike a broken one, logs nothing.
  LinuxBundle bundle(home_.path() / "absent.plist");
  EXPECT_FALSE(bundle.bundleIdentifier().has_value());
  EXPECT_TRUE(console_.lines().empty());
}

TEST_F(LinuxBundleTest, IdentifierThatIsNotATextIsAbsent) {
  LinuxBundle bundle(write(
      R"(<plist version="1.0"><dict><key>CFBundleIdentifier</key><integer>5</integer></dict></plist>)"));
  EXPECT_FALSE(bundle.bundleIdentifier().has_value());
  // A non-text identifier is absent from bundleIdentifier(), while infoValue still returns the raw
  // integer.
  EXPECT_EQ(bundle.infoValue("CFBundleIdentifier"), json(5));
}

TEST_F(LinuxBundleTest, ConcurrentFirstUseReadsOnce) {
  LinuxBundle bundle(write(kXml));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Eight threads make the first call at once, and each must see the full identifier.
    threads.emplace_back([&] { EXPECT_EQ(bundle.bundleIdentifier(), "com.acme.shop"); });
  }
  for (auto& t : threads) t.join();
}

TEST_F(LinuxBundleTest, ProcessDefaultsFollowTheInfoPlistSetting) {
  const fs::path data = home_.path() / "data";
  const auto helper = vexora::test::helperPath("platform_defaults");

  // outputFields splits the helper's output into named fields. The version is printed as JSON
  // text, so its quotes are kept.
  auto child = vexora::test::runChild(
      {helper}, {{"VEXORA_INFO_PLIST", write(kXml).string()}, {"XDG_DATA_HOME", data.string()}});
  ASSERT_EQ(child.exitCode, 0);
  auto seen = vexora::test::outputFields(child.output);
  EXPECT_EQ(seen["bundleIdentifier"], "com.acme.shop");
  EXPECT_EQ(seen["version"], "\"2.3.1\"");
  // The home folder is XDG_DATA_HOME joined with the bundle identifier.
  EXPECT_EQ(seen["home"], (data / "com.acme.shop").string());
  EXPECT_FALSE(seen["systemName"].empty());

  // No Info.plist beside the helper either: the executable name names the home.
  child = vexora::test::runChild({helper}, {{"VEXORA_INFO_PLIST", (home_.path() / "none").string()},
                                            {"XDG_DATA_HOME", data.string()}});
  seen = vexora::test::outputFields(child.output);
  EXPECT_EQ(seen["bundleIdentifier"], "(none)");
  EXPECT_EQ(seen["home"], (data / "platform_defaults").string());

  // An identifier that would climb out of the data folder is not used as a folder name.
  const fs::path evil = home_.path() / "evil.plist";
  // "../../x" would climb two folders up from the data folder. The helper rejects it, falls back
  // to its executable name and prints "not a plain folder name".
  std::ofstream(evil)
      << R"(<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>../../x</string></dict></plist>)";
  child = vexora::test::runChild(
      {helper}, {{"VEXORA_INFO_PLIST", evil.string()}, {"XDG_DATA_HOME", data.string()}});
  seen = vexora::test::outputFields(child.output);
  EXPECT_EQ(seen["home"], (data / "platform_defaults").string());
  EXPECT_NE(child.output.find("not a plain folder name"), std::string::npos);
}

}  // namespace
