/*
 * Estimates screen density and physical size from the model identifier. pixelsPerInchOf looks up
 * UIDevice::modelIdentifier in kDensities. Every other value derives from that figure: dividing by
 * 2.54 gives centimetres, dividing by the main screen's native scale gives points, and dividing
 * the native pixel bounds gives size. Each public value is computed once, at its first call, and
 * cached. An identifier with no row therefore leaves every value absent.
 */
#include "context/UIScreen.hpp"

#include <cmath>
#include <iterator>

#include "context/UIDevice.hpp"
#include "context/computeIfSome.hpp"

namespace vexora {

namespace {

constexpr double kCentimetersPerInch = 2.54;

struct DensityRow {
  std::string_view identifier;
  double pixelsPerInch;
};

// One entry per identifier, in the order they are tested.
constexpr DensityRow kDensities[] = {
    {"iPad2,1", 132},    {"iPad2,2", 132},    {"iPad2,3", 132},    {"iPad2,4", 132},
    {"iPad2,5", 163},    {"iPad2,6", 163},    {"iPad2,7", 163},    {"iPad3,1", 264},
    {"iPad3,2", 264},    {"iPad3,3", 264},    {"iPad3,4", 264},    {"iPad3,5", 264},
    {"iPad3,6", 264},    {"iPad4,1", 264},    {"iPad4,2", 264},    {"iPad4,3", 264},
    {"iPad5,3", 264},    {"iPad5,4", 264},    {"iPad6,7", 264},    {"iPad6,8", 264},
    {"iPad6,3", 264},    {"iPad6,4", 264},    {"iPad6,11", 264},   {"iPad6,12", 264},
    {"iPad7,1", 264},    {"iPad7,2", 264},    {"iPad7,3", 264},    {"iPad7,4", 264},
    {"iPad7,5", 264},    {"iPad7,6", 264},    {"iPad8,1", 264},    {"iPad8,2", 264},
    {"iPad8,3", 264},    {"iPad8,4", 264},    {"iPad8,5", 264},    {"iPad8,6", 264},
    {"iPad8,7", 264},    {"iPad8,8", 264},    {"iPad11,3", 264},   {"iPad11,4", 264},
    {"iPhone4,1", 326},  {"iPhone5,1", 326},  {"iPhone5,2", 326},  {"iPhone5,3", 326},
    {"iPhone5,4", 326},  {"iPhone6,1", 326},  {"iPhone6,2", 326},  {"iPhone8,4", 326},
    {"iPhone7,2", 326},  {"iPhone8,1", 326},  {"iPhone9,1", 326},  {"iPhone9,3", 326},
    {"iPhone10,1", 326}, {"iPhone10,4", 326}, {"iPhone11,8", 326}, {"iPod5,1", 326},
    {"iPod7,1", 326},    {"iPad4,4", 326},    {"iPad4,5", 326},    {"iPad4,6", 326},
    {"iPad4,7", 326},    {"iPad4,8", 326},    {"iPad4,9", 326},    {"iPad5,1", 326},
    {"iPad5,2", 326},    {"iPad11,1", 326},   {"iPad11,2", 326},   {"iPhone7,1", 401},
    {"iPhone8,2", 401},  {"iPhone9,2", 401},  {"iPhone9,4", 401},  {"iPhone10,2", 401},
    {"iPhone10,5", 401}, {"iPhone10,3", 458}, {"iPhone10,6", 458}, {"iPhone11,2", 458},
    {"iPhone11,4", 458}, {"iPhone11,6", 458},
};
// Keeps the table's row count checked at compile time.
static_assert(std::size(kDensities) == 78);

// Points from pixels; a scale that is not a positive number leaves the value absent.
std::optional<double> perPoint(const std::optional<double>& perPixel) {
  // Worked example: 264 pixels per inch at a native scale of 2 gives 132 points per inch.
  const auto perPoint = computeIfSome(perPixel, [](double value) -> std::optional<double> {
    const double scale = platform::Screen::main().nativeScale();
    // A NaN scale fails the `scale > 0` test, and infinity is excluded separately, so the division
    // only ever uses a finite positive scale.
    if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
    return value / scale;
  });
  // Both an absent density and a rejected scale end as std::nullopt.
  return perPoint.value_or(std::nullopt);
}

std::optional<platform::Size> dimensionIn(const std::optional<double>& pixelsPerUnit) {
  return computeIfSome(pixelsPerUnit, [](double perUnit) {
    // The divisor is a table value or that value divided by 2.54; since every table value is
    // positive, no zero check is needed here.
    const auto pixels = platform::Screen::main().nativeBounds().size;
    return platform::Size{pixels.width / perUnit, pixels.height / perUnit};
  });
}

}  // namespace

std::optional<double> UIScreen::pixelsPerInchOf(std::string_view identifier) {
  // First match wins; every identifier appears once, so order does not matter.
  for (const auto& row : kDensities) {
    if (row.identifier == identifier) return row.pixelsPerInch;
  }
  return std::nullopt;
}

std::optional<double> UIScreen::pixelsPerInch() {
  // Cached on first call, so this depends on the cached identifier as well.
  static const std::optional<double> value = pixelsPerInchOf(UIDevice::modelIdentifier());
  return value;
}

std::optional<double> UIScreen::pixelsPerCentimeter() {
  static const std::optional<double> value = computeIfSome(
      pixelsPerInch(), [](double ppi) { return ppi / kCentimetersPerInch; });
  return value;
}

std::optional<double> UIScreen::pointsPerInch() {
  // The scale is read once, at the first call, so a later change of scale is not reflected.
  static const std::optional<double> value = perPoint(pixelsPerInch());
  return value;
}

std::optional<double> UIScreen::pointsPerCentimeter() {
  static const std::optional<double> value = perPoint(pixelsPerCentimeter());
  return value;
}

std::optional<platform::Size> UIScreen::dimensionInInches() {
  // For example, 1536 native pixels across at 264 pixels per inch gives about 5.82 inches.
  static const std::optional<platform::Size> value = dimensionIn(pixelsPerInch());
  return value;
}

std::optional<platform::Size> UIScreen::dimensionInCentimeters() {
  static const std::optional<platform::Size> value = dimensionIn(pixelsPerCentimeter());
  return value;
}

}  // namespace vexora
