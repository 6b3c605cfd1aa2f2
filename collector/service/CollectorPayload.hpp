#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "service/CollectorError.hpp"

namespace vexora::collector {

// Reads and checks request bodies. Everything is checked before anything is stored.
class CollectorPayload {
 public:
  // Deepest nesting accepted; deeper input would only exhaust the stack of later steps.
  static constexpr int kMaxDepth = 64;

  // The body as a JSON object, or why it is not one.
  static std::optional<nlohmann::json> parseObject(std::string_view body, CollectorError& error);
  // The configuration request: "time", "device", "user", "application", "referrer" objects.
  static bool checkRegistration(const nlohmann::json& body, CollectorError& error);
  // The parts of a batch upload, each checked as it is read: a context member ("windows" a list,
  // the others objects), the event and the session at `index` of their lists (objects: the reader
  // refuses any other item).
  static bool checkContextMember(const nlohmann::json& value, std::string_view name,
                                 CollectorError& error);
  static bool checkEvent(const nlohmann::json& event, std::size_t index, CollectorError& error);
  static bool checkSession(const nlohmann::json& session, std::size_t index, CollectorError& error);
  // The push-token update for the installation of the address (its user id and lower-cased app
  // key); gives the token.
  static std::optional<std::string> readToken(const nlohmann::json& body, std::string_view userId,
                                              std::string_view appKey, CollectorError& error);
  // The canonical text of a value (sorted members, no blanks); invalid UTF-8 is replaced.
  static std::string canonical(const nlohmann::json& value);
};

}  // namespace vexora::collector
