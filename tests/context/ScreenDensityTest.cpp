/*
 * Tests UIScreen's table from model identifier to pixels per inch, the computeIfSome helper, and
 * the rule that screen values are fixed at their first read. In-process tests use a FakeScreen
 * override. The others start the context_density helper through popen with variables set by env,
 * and parse the JSON array it prints as its last line, one element per thread or reading. Expected
 * numbers are traced from the table: for example 458 ppi and a 375x812@3 screen, which gives
 * 1125x2436 pixels.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "context/UIScreen.hpp"
#include "context/computeIfSome.hpp"
#include "platform/Platform.hpp"
#include "support/FakeScreen.hpp"
#include "support/TempHome.hpp"

using vexora::UIScreen;

namespace {

// An expected table entry; nullopt means the identifier has no density.
struct DensityCase {
  const char* identifier;
  std::optional<double> pixelsPerInch;
};

// The lookup compares the whole text exactly, so a trailing space, a different letter case, or a
// prefix such as "iPad6,1" finds nothing.
TEST(ScreenDensityTest, TableGivesEachGroupsValueByWholeCaseSensitiveText) {
  const DensityCase cases[] = {
      {"iPad2,1", 132},
      {"iPad2,4", 132},
      {"iPad2,5", 163},
      {"iPad2,7", 163},
      {"iPad3,1", 264},
      {"iPad6,11", 264},
      {"iPad11,4", 264},
      {"iPhone4,1", 326},
      {"iPod7,1", 326},
      {"iPad11,1", 326},
      {"iPad11,2", 326},
      {"iPhone7,1", 401},
      {"iPhone10,5", 401},
      {"iPhone10,3", 458},
      {"iPhone11,6", 458},
      // Absent: prefixes, letter case, identifiers only the model-name table knows.
      {"iPad6,1", std::nullopt},
      {"IPad2,1", std::nullopt},
      {"ipad2,1", std::nullopt},
      {"iPhone3,1", std::nullopt},
      {"AppleTV6,2", std::nullopt},
      {"iPhone10,3 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UIScreen::pixelsPerInchOf(c.identifier), c.pixelsPerInch) << c.identifier;
}

TEST(ScreenDensityTest, ComputeIfSomeCarriesAbsenceThrough) {
  // computeIfSome calls the function only on a present value, and its result type follows the
  // function: int 7 becomes the text "7".
  const auto half = [](double v) { return v / 2; };
  EXPECT_EQ(vexora::computeIfSome(std::optional<double>(326), half), 163.0);
  EXPECT_EQ(vexora::computeIfSome(std::optional<double>(), half), std::nullopt);
  const auto text = vexora::computeIfSome(std::optional<int>(7),
                                          [](int v) { return std::to_string(v); });
  EXPECT_EQ(text, "7");
}

// After the screen changes, the values match the first read. For the dimension only its presence
// is compared.
TEST(ScreenDensityTest, ValuesAreFixedAtTheFirstReadEvenWhenTheScreenChanges) {
  vexora::test::FakeScreen screen(375, 667, 2);
  vexora::platform::Platform::ScopedOverride scope({.screen = &screen});
  const auto first = UIScreen::pointsPerInch();
  const auto firstDimension = UIScreen::dimensionInInches();
  screen.set(1024, 1366, 3);
  EXPECT_EQ(UIScreen::pointsPerInch(), first);
  EXPECT_EQ(UIScreen::dimensionInInches().has_value(), firstDimension.has_value());
}

// The real services in a fresh process: the simulator variable names the model, the screen comes
// from VEXORA_SCREEN, and eight threads make the first reads at once.
// What the helper printed as its last line, parsed; earlier lines (console output) go to `before`.
nlohmann::json runDensityHelper(const std::string& environment, std::string* before = nullptr,
                                const std::string& argument = "") {
  // The environment text goes into a shell command unquoted, so it must be plain words. "-u NAME"
  // asks env to unset NAME.
  const std::string cmd = "env " + environment + " " + VEXORA_BINARY_DIR +
                          "/tests/context_density " + argument;
  FILE* pipe = popen(cmd.c_str(), "r");
  // A start failure or a nonzero exit yields a null value, which makes every caller's is_array
  // assertion fail and print it.
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) return {};
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // Trailing newlines are dropped first, so "warn\n[...]\n" gives before = "warn" and parses
  // "[...]".
  const auto lastLine = out.rfind('\n');
  if (before) *before = lastLine == std::string::npos ? "" : out.substr(0, lastLine);
  // With exceptions off, text that is not JSON yields a discarded value instead of throwing.
  return nlohmann::json::parse(lastLine == std::string::npos ? out : out.substr(lastLine + 1),
                               nullptr, false);
}

// The real machine field that the helper's model name is built from.
std::string machineName() {
  struct utsname u {};
  ::uname(&u);
  return u.machine;
}

// Worked numbers: 375x812 points at scale 3 are 1125x2436 pixels. At 458 ppi that gives a width of
// 1125/458 inches and 458/3 points per inch, and centimetres divide ppi by 2.54.
TEST(ScreenDensityTest, FirstReadsInAFreshProcessAgreeAcrossThreads) {
  const auto seen =
      runDensityHelper("SIMULATOR_MODEL_IDENTIFIER=iPhone10,3 VEXORA_SCREEN=375x812@3");
  ASSERT_TRUE(seen.is_array()) << seen.dump();
  ASSERT_EQ(seen.size(), 8u);
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  const auto& v = seen[0];
  EXPECT_EQ(v["modelIdentifier"], "iPhone10,3");
  EXPECT_EQ(v["pixelsPerInch"], 458.0);
  EXPECT_DOUBLE_EQ(v["pixelsPerCentimeter"].get<double>(), 458 / 2.54);
  EXPECT_DOUBLE_EQ(v["pointsPerInch"].get<double>(), 458.0 / 3);
  EXPECT_DOUBLE_EQ(v["pointsPerCentimeter"].get<double>(), 458 / 2.54 / 3);
  EXPECT_DOUBLE_EQ(v["dimensionInInches"][0].get<double>(), 1125 / 458.0);
  EXPECT_DOUBLE_EQ(v["dimensionInInches"][1].get<double>(), 2436 / 458.0);
  EXPECT_DOUBLE_EQ(v["dimensionInCentimeters"][1].get<double>(), 2436 / (458 / 2.54));
  // The model name reads the machine field, which on a PC names a simulator machine.
  const std::string machine = machineName();
  // Only on an x86_64 or i386 machine is the variable used, naming "Simulator iPhone X". Anywhere
  // else the raw machine text comes back unmapped.
  EXPECT_EQ(v["modelName"],
            machine == "x86_64" || machine == "i386" ? "Simulator iPhone X" : machine);
}

// Within one process the first reading stands, though the screen and the machine name change.
TEST(ScreenDensityTest, ModelAndDensityKeepTheirFirstValuesForTheProcess) {
  // With the variable unset, the values come from the helper's "change" mode. The second reading,
  // taken after the change, must equal the first.
  const auto seen = runDensityHelper("-u SIMULATOR_MODEL_IDENTIFIER", nullptr, "change");
  ASSERT_TRUE(seen.is_array()) << seen.dump();
  ASSERT_EQ(seen.size(), 2u);
  const auto& first = seen[0];
  EXPECT_EQ(first["modelName"], "iPhone X");
  EXPECT_EQ(first["modelIdentifier"], "iPhone10,3");
  EXPECT_EQ(first["pixelsPerInch"], 458.0);
  EXPECT_DOUBLE_EQ(first["pointsPerInch"].get<double>(), 458.0 / 3);
  EXPECT_DOUBLE_EQ(first["dimensionInInches"][0].get<double>(), 1125 / 458.0);
  EXPECT_EQ(seen[1], first);
}

// iPhone3,1 has a model name but no table density, so all six density values are null.
TEST(ScreenDensityTest, UnknownModelLeavesEveryDensityAbsent) {
  const auto seen =
      runDensityHelper("SIMULATOR_MODEL_IDENTIFIER=iPhone3,1 VEXORA_SCREEN=320x480@2");
  ASSERT_TRUE(seen.is_array()) << seen.dump();
  const auto& v = seen[0];
  for (const char* key : {"pixelsPerInch", "pixelsPerCentimeter", "pointsPerInch",
                          "pointsPerCentimeter", "dimensionInInches", "dimensionInCentimeters"}) {
    EXPECT_TRUE(v[key].is_null()) << key;
  }
}

// An unset or empty VEXORA_SCREEN means scale 1, so points per inch equal iPad11,1's 326 ppi and
// the dimensions are 0 by 0. Neither form is reported on the console.
TEST(ScreenDensityTest, MachineWithoutAScreenHasScaleOne) {
  for (const char* screen : {"-u VEXORA_SCREEN", "VEXORA_SCREEN="}) {
    std::string console;
    const auto seen = runDensityHelper(std::string(screen) + " SIMULATOR_MODEL_IDENTIFIER=iPad11,1",
                                       &console);
    ASSERT_TRUE(seen.is_array()) << seen.dump();
    EXPECT_EQ(seen[0]["pointsPerInch"], 326.0);
    EXPECT_EQ(seen[0]["dimensionInInches"], nlohmann::json::array({0.0, 0.0}));
    EXPECT_EQ(console, "");
  }
}

TEST(ScreenDensityTest, MalformedScreenSettingIsReportedAndIgnored) {
  // Each text lacks a valid positive scale or valid numbers. It is reported as "VEXORA_SCREEN
  // ignored" and scale 1 is used, giving 326.
  for (const char* screen : {"375x812", "375x812@0", "375x812@-2", "wide", "375x812@3x", "x@"}) {
    std::string console;
    const auto seen = runDensityHelper(
        std::string("VEXORA_SCREEN=") + screen + " SIMULATOR_MODEL_IDENTIFIER=iPad11,1", &console);
    ASSERT_TRUE(seen.is_array()) << screen;
    EXPECT_EQ(seen[0]["pointsPerInch"], 326.0) << screen;
    EXPECT_NE(console.find(std::string("VEXORA_SCREEN ignored")), std::string::npos) << screen;
  }
}

}  // namespace

namespace {

// Device records built at once on eight threads of a fresh process, with the real services.
TEST(ScreenDensityTest, FreshProcessDeviceRecordsCarryTheConstants) {
  // The temporary home is passed as XDG_DATA_HOME so the helper's stored data stays out of the
  // real home.
  vexora::test::TempHome home;
  struct Case {
    const char* simulated;
    double density;
    const char* simulatedName;
  };
  // iPhone3,1 has no density, so devDensity is 0. iPad11,1 at 326 ppi and scale 2 gives 163, its
  // points per inch. Its unknown identifier stays unmapped in the simulator name.
  const Case cases[] = {{"iPhone3,1", 0, "iPhone 4"}, {"iPad11,1", 326.0 / 2, "iPad11,1"}};
  for (const auto& c : cases) {
    const auto seen = runDensityHelper("XDG_DATA_HOME=" + home.path().string() +
                                           " VEXORA_SCREEN=1024x768@2 " +
                                           "SIMULATOR_MODEL_IDENTIFIER=" + c.simulated,
                                       nullptr, "record");
    ASSERT_TRUE(seen.is_array()) << c.simulated;
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    const auto& record = seen[0];
    EXPECT_EQ(record["devDensity"], c.density) << c.simulated;
    // Even the 0 must be a floating-point number, not an integer.
    EXPECT_TRUE(record["devDensity"].is_number_float());
    EXPECT_EQ(record["screenWidth"], 1024.0);
    const std::string machine = machineName();
    const bool simulator = machine == "x86_64" || machine == "i386";
    EXPECT_EQ(record["model"], simulator ? std::string("Simulator ") + c.simulatedName : machine);
    EXPECT_EQ(record["opt_out"], "0");
    EXPECT_EQ(record["mcc"], "");
    // The record must hold exactly 16 keys.
    EXPECT_EQ(record.size(), 16u);
  }
}

}  // namespace
