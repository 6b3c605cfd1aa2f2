/*
 * Referrer-record keys as compile-time views; each text is used exactly as written, so a change of
 * case or spelling gives another key.
 */
#pragma once
#include <string_view>

namespace vexora {

// Keys of the referrer record; kREFERRER names the record itself.
class VX_Referrer {
 public:
  static constexpr std::string_view kREFERRER = "referrer";
  static constexpr std::string_view kUTM_SOURCE = "utm_source";
  static constexpr std::string_view kUTM_MEDIUM = "utm_medium";
  static constexpr std::string_view kUTM_TERM = "utm_term";
  // The text is "utm_content"; the name's _ID has no counterpart in it.
  static constexpr std::string_view kUTM_CONTENT_ID = "utm_content";
  static constexpr std::string_view kUTM_CAMPAIGN = "utm_campaign";
  static constexpr std::string_view kANID = "anid";
  static constexpr std::string_view kOPEN_TIME = "opentime";
  // Only these two texts carry the "g_" prefix.
  static constexpr std::string_view kCLICK_TIME = "g_clicktime";
  static constexpr std::string_view kINSTALL_START_TIME = "g_installstart";
};

}  // namespace vexora
