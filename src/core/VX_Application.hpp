#pragma once
#include <string_view>

namespace vexora {

// Keys of the application record; kAPPLICATION names the record itself. kINSTALL_TIME is also
// the stored-setting key of the install time.
class VX_Application {
 public:
  static constexpr std::string_view kAPPLICATION = "application";
  static constexpr std::string_view kAPP_KEY = "key";
  static constexpr std::string_view kAPP_VERSION = "version";
  static constexpr std::string_view kAPP_CHANNEL = "channel";
  static constexpr std::string_view kSDK_VERSION = "sdkVersion";
  static constexpr std::string_view kINSTALL_SOURCE = "installSource";
  static constexpr std::string_view kINSTALL_TIME = "installTime";
  static constexpr std::string_view kINSTALL_TIME_EPOCH = "install_e";
};

}  // namespace vexora
