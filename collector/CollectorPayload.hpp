#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "CollectorError.hpp"

namespace vexora::collector {

// A batch upload, checked member by member.
struct BatchPayload {
  nlohmann::json context;  // time, user, application, device, windows, campaign, misc
  std::vector<nlohmann::json> events;
  std::vector<nlohmann::json> sessions;
  std::vector<std::string> flows;
  std::string canonical;  // the whole body in canonical form: identifies an exact resend
};

// Reads and checks request bodies. Everything is checked before anything is stored.
class CollectorPayload {
 public:
  // Deepest nesting accepted; deeper input would only exhaust the stack of later steps.
  static constexpr int kMaxDepth = 64;

  // The body as a JSON object, or why it is not one.
  static std::optional<nlohmann::json> parseObject(std::string_view body, CollectorError& error);
  // The configuration request: "time", "device", "user", "application", "referrer" objects.
  static bool checkRegistration(const nlohmann::json& body, CollectorError& error);
  static std::optional<BatchPayload> readBatch(const nlohmann::json& body, CollectorError& error);
  // The push-token update; gives the token.
  static std::optional<std::string> readToken(const nlohmann::json& body, CollectorError& error);
  // The canonical text of a value (sorted members, no blanks); invalid UTF-8 is replaced.
  static std::string canonical(const nlohmann::json& value);
};

}  // namespace vexora::collector
