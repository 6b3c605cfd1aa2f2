/*
 * Tests how UIDevice turns a machine identifier into a model name and an identifier: the lookup
 * table, simulator machines that defer to SIMULATOR_MODEL_IDENTIFIER, and decoding of the raw
 * uname machine field. Each test gets a fresh fixture whose override routes UIDevice's uname and
 * environment reads to fakes. The tests change the fakes between calls and expect different
 * answers, so each compute call reads the fakes anew rather than a kept value.
 */
#include <gtest/gtest.h>

#include <string>

#include "context/UIDevice.hpp"
#include "platform/Platform.hpp"
#include "support/FakeEnvironment.hpp"
#include "support/FakeUname.hpp"

using vexora::UIDevice;
using vexora::platform::Platform;
using vexora::test::FakeEnvironment;
using vexora::test::FakeUname;

namespace {

// The fakes are declared before the override, so they are built before it takes their addresses
// and destroyed only after it has ended.
class ModelNameTest : public testing::Test {
 protected:
  FakeEnvironment environment;
  FakeUname uname;
  // The override lives as long as one test, so no test sees another's fakes.
  Platform::ScopedOverride scope{{.uname = &uname, .environment = &environment}};
};

// One expected result of UIDevice::mapToDevice: the model name for identifier, or the identifier
// itself when the table has no row for it.
struct NameCase {
  const char* identifier;
  const char* name;
};

// One identifier of every named row, then identifiers that only look like one.
const NameCase kNames[] = {
    {"iPod5,1", "iPod Touch 5"},
    {"iPod7,1", "iPod Touch 6"},
    {"iPhone3,3", "iPhone 4"},
    {"iPhone4,1", "iPhone 4s"},
    {"iPhone5,2", "iPhone 5"},
    {"iPhone5,3", "iPhone 5c"},
    {"iPhone6,2", "iPhone 5s"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPhone9,3", "iPhone 7"},
    {"iPhone9,4", "iPhone 7 Plus"},
    {"iPhone8,4", "iPhone SE"},
    {"iPhone10,4", "iPhone 8"},
    {"iPhone10,2", "iPhone 8 Plus"},
    {"iPhone10,6", "iPhone X"},
    {"iPhone11,2", "iPhone XS"},
    {"iPhone11,6", "iPhone XS Max"},
    {"iPhone11,8", "iPhone XR"},
    {"iPad2,4", "iPad 2"},
    {"iPad3,1", "iPad 3"},
    {"iPad3,6", "iPad 4"},
    {"iPad4,2", "iPad Air"},
    {"iPad5,4", "iPad Air 2"},
    {"iPad6,12", "iPad 5"},
    {"iPad7,5", "iPad 6"},
    {"iPad2,7", "iPad Mini"},
    {"iPad4,4", "iPad Mini 2"},
    {"iPad4,9", "iPad Mini 3"},
    {"iPad5,1", "iPad Mini 4"},
    {"iPad6,3", "iPad Pro (9.7-inch)"},
    {"iPad6,8", "iPad Pro (12.9-inch)"},
    {"iPad7,2", "iPad Pro (12.9-inch) (2nd generation)"},
    {"iPad7,3", "iPad Pro (10.5-inch)"},
    {"iPad8,4", "iPad Pro (11-inch)"},
    {"iPad8,5", "iPad Pro (12.9-inch) (3rd generation)"},
    {"AppleTV5,3", "Apple TV"},
    {"AppleTV6,2", "Apple TV 4K"},
    {"AudioAccessory1,1", "HomePod"},
    // Unknown identifiers come back unchanged: no density-table-only entry, no case folding,
    // no prefix or partial match.
    {"iPad11,1", "iPad11,1"},
    {"ipod5,1", "ipod5,1"},
    {"IPhone8,1", "IPhone8,1"},
    {"iPhone8,1 ", "iPhone8,1 "},
    {"iPhone10", "iPhone10"},
    {"iPad6,1", "iPad6,1"},
    {"", ""},
};

TEST_F(ModelNameTest, EveryRowGivesItsNameAndOtherIdentifiersStayUnchanged) {
  // Streaming the identifier makes a failing row name itself.
  for (const auto& c : kNames)
    EXPECT_EQ(UIDevice::mapToDevice(c.identifier), c.name) << c.identifier;
}

// One run of computeModelName: the uname machine text, the simulator variable's value (nullopt
// means unset), and the expected name.
struct SimulatorCase {
  const char* machine;
  std::optional<std::string> simulated;
  const char* name;
};

TEST_F(ModelNameTest, SimulatorMachinesNameTheSimulatedModel) {
  // On x86_64 or i386 the name is "Simulator " followed by the variable mapped through the table.
  // An unknown value is kept as is, so "iPhone99,9" gives "Simulator iPhone99,9". An unset
  // variable gives "Simulator iOS", and an empty one gives "Simulator " with its trailing space.
  const SimulatorCase cases[] = {
      {"x86_64", "iPhone11,8", "Simulator iPhone XR"},
      {"i386", "iPad7,3", "Simulator iPad Pro (10.5-inch)"},
      {"x86_64", std::nullopt, "Simulator iOS"},
      {"x86_64", "iPhone99,9", "Simulator iPhone99,9"},
      {"x86_64", "", "Simulator "},
      // A variable naming a simulator machine again ends here instead of recursing.
      {"x86_64", "x86_64", "Simulator x86_64"},
      {"i386", "i386", "Simulator i386"},
      // The variable matters only on a simulator machine.
      {"iPhone8,1", "iPhone11,8", "iPhone 6s"},
  };
  for (const auto& c : cases) {
    // Every row sets or unsets the variable, so no value carries over from the row before.
    if (c.simulated) {
      environment.set("SIMULATOR_MODEL_IDENTIFIER", *c.simulated);
    } else {
      environment.unset("SIMULATOR_MODEL_IDENTIFIER");
    }
    uname.setMachine(c.machine);
    EXPECT_EQ(UIDevice::computeModelName(), c.name)
        << c.machine << " / " << c.simulated.value_or("(unset)");
  }
}

// Copies the bytes into a zero-filled field, so every byte after them stays zero. The bytes must
// not be longer than the field.
FakeUname::Field fieldOf(std::string_view bytes) {
  FakeUname::Field field{};
  std::copy(bytes.begin(), bytes.end(), field.begin());
  return field;
}

// The whole field is decoded and every zero byte is dropped, not taken as the end.
TEST_F(ModelNameTest, NameDropsEveryZeroByteOfTheWholeField) {
  using namespace std::string_view_literals;
  uname.setMachineField(fieldOf("iPhone8,1"sv));
  EXPECT_EQ(UIDevice::computeModelName(), "iPhone 6s");
  // A zero inside the field does not end the name.
  uname.setMachineField(fieldOf("iPho\0ne8,1"sv));
  EXPECT_EQ(UIDevice::computeModelName(), "iPhone 6s");
  auto field = fieldOf("iPhone8,1"sv);
  // The last byte is set with zeros before it, so dropping the zeros gives "iPhone8,1X". That
  // identifier is not in the table and comes back unchanged, which shows the field's final byte is
  // read.
  field.back() = 'X';
  uname.setMachineField(field);
  EXPECT_EQ(UIDevice::computeModelName(), "iPhone8,1X");
}

TEST_F(ModelNameTest, NonAsciiMachineBytesGiveValidUtf8) {
  using namespace std::string_view_literals;
  // Each byte above 0x7F becomes the code point of the same value, encoded as UTF-8: 0xE9 gives
  // U+00E9 and 0xFF gives U+00FF.
  EXPECT_EQ(UIDevice::nameOfMachineField(fieldOf("ab\xE9\xFF"sv)), "ab\u00E9\u00FF");
  EXPECT_EQ(UIDevice::nameOfMachineField(fieldOf(""sv)), "");
}

// Unlike the name, the identifier takes the variable even when the machine is not a simulator
// machine. It keeps leading and trailing whitespace, and it falls back to the machine field only
// when the variable is unset.
TEST_F(ModelNameTest, IdentifierPrefersTheSimulatorVariableUntrimmed) {
  uname.setMachine("iPhone8,1");
  environment.set("SIMULATOR_MODEL_IDENTIFIER", " iPhone11,2\n");
  EXPECT_EQ(UIDevice::computeModelIdentifier(), " iPhone11,2\n");
  environment.set("SIMULATOR_MODEL_IDENTIFIER", "iPhone11,2");
  EXPECT_EQ(UIDevice::computeModelIdentifier(), "iPhone11,2");
  environment.unset("SIMULATOR_MODEL_IDENTIFIER");
  EXPECT_EQ(UIDevice::computeModelIdentifier(), "iPhone8,1");
}

// Only control characters at either end are stripped: tab, DEL, newline and 0x01. An inner zero
// byte stays, so the result has 10 characters. Spaces stay too. Any non-ASCII byte makes the
// identifier empty instead of being converted as in the name.
TEST_F(ModelNameTest, IdentifierStripsControlCharactersFromTheEndsOnly) {
  using namespace std::string_view_literals;
  const std::pair<std::string_view, std::string> cases[] = {
      {"iPhone8,1"sv, "iPhone8,1"},
      {"\t\x7FiPhone8,1\n\x01"sv, "iPhone8,1"},
      {"iPho\0ne8,1"sv, std::string("iPho\0ne8,1", 10)},
      {" iPhone8,1 "sv, " iPhone8,1 "},
      {""sv, ""},
      {"iPhone\xC3\xA9"sv, ""},
  };
  for (const auto& [bytes, identifier] : cases) {
    EXPECT_EQ(UIDevice::identifierOfMachineField(fieldOf(bytes)), identifier);
  }
}

}  // namespace
