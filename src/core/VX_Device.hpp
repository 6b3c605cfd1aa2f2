/*
 * Device-record keys as compile-time views: nothing is constructed or destroyed, so any thread may
 * read them at any time.
 */
#pragma once
#include <string_view>

namespace vexora {

// Keys of the device record; kDEVICE names the record itself, kBRAND_DEFAULT is a value.
class VX_Device {
 public:
  static constexpr std::string_view kDEVICE = "device";
  static constexpr std::string_view kMODEL = "model";
  static constexpr std::string_view kBRAND = "brand";
  // A fixed text compiled in for the brand; it is not a key and is not read from the device.
  static constexpr std::string_view kBRAND_DEFAULT = "Apple Inc.";
  static constexpr std::string_view kOS = "os";
  static constexpr std::string_view kOS_VERSION = "osVersion";
  static constexpr std::string_view kSCREEN_WIDTH = "screenWidth";
  static constexpr std::string_view kSCREEN_HEIGHT = "screenHeight";
  static constexpr std::string_view kLANGUAGE = "language";
  static constexpr std::string_view kMCC = "mcc";
  static constexpr std::string_view kMNC = "mnc";
  static constexpr std::string_view kNETWORK_TYPE = "network";
  // These are not VX_Constant::kLAT or kLONG ("vxLATitudeVX", "vxLONGitudeVX"), which are other
  // texts, so the two groups can't stand in for each other.
  static constexpr std::string_view kLATITUDE = "latitude";
  static constexpr std::string_view kLONGITUDE = "longitude";
  static constexpr std::string_view kACCURACY = "accuracy";
  static constexpr std::string_view OPT_OUT = "opt_out";
  static constexpr std::string_view DEVICE_DENSITY = "devDensity";
  // Differs from VX_Constant::kUSER_AGENT ("vxUserAgent").
  static constexpr std::string_view USER_AGENT = "user_agent";
};

}  // namespace vexora
