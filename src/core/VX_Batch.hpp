#pragma once
#include <string_view>

namespace vexora {

// Members of the batch upload's body that no record group names, and the count of each event in
// it. The library writes them and the collector reads them: both take them from here.
class VX_Batch {
 public:
  static constexpr std::string_view kCAMPAIGN = "campaign";
  static constexpr std::string_view kMISC = "misc";
  static constexpr std::string_view kSESSIONS = "sessions";
  static constexpr std::string_view kWINDOWS = "windows";
  static constexpr std::string_view kFLOWS = "flows";
  static constexpr std::string_view kEVENT_COUNT = "count";
};

}  // namespace vexora
