/*
 * Parses and checks the JSON bodies of the registration, batch and push-token requests, and turns
 * a value into canonical text. The small helpers describe what each member must be: `hasKind`
 * tests a value against a `Kind`, `member` looks up one member and writes a reason that names it,
 * and `Where` puts a list position in front of that name. A check stops at its first problem and
 * leaves only that reason in the error. `parseObject` runs a text-only depth scan before the JSON
 * parser ever sees the body.
 */
#include "service/CollectorPayload.hpp"

#include <cstdint>
#include <limits>

#include "service/CollectorRequest.hpp"

#include "core/VX_Application.hpp"
#include "core/VX_Batch.hpp"
#include "core/VX_Constant.hpp"
#include "core/VX_Device.hpp"
#include "core/VX_Referrer.hpp"
#include "core/VX_SimpleEvent.hpp"
#include "core/VX_Time.hpp"
#include "core/VX_User.hpp"

namespace vexora::collector {
namespace {

using nlohmann::json;

enum class Kind { object, array, text, integer };

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::object:
      return "an object";
    case Kind::array:
      return "a list";
    case Kind::text:
      return "a text";
    case Kind::integer:
      return "an integer";
  }
  return "";
}

// Integers must fit in a signed 64-bit value: 2^63 is stored as unsigned and exceeds that maximum,
// so it is refused, while -5 or 42 pass.
bool hasKind(const json& value, Kind kind) {
  switch (kind) {
    case Kind::object:
      return value.is_object();
    case Kind::array:
      return value.is_array();
    case Kind::text:
      return value.is_string();
    case Kind::integer:
      return value.is_number_integer() &&
             (!value.is_number_unsigned() ||
              value.get<std::uint64_t>() <=
                  static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  }
  // Reached only for a value outside the enum.
  return false;
}

// Where a member sits, as a reason names it: "" at the top, "events[3]." in a list. Written out
// only for a reason, since every record of a batch is checked.
struct Where {
  std::string_view list;
  std::size_t index = 0;

  // For Where{"sessions", 0} this gives "sessions[0].", so a reason reads like "missing member:
  // sessions[0].date".
  std::string text() const {
    if (list.empty()) return "";
    return std::string(list) + "[" + std::to_string(index) + "].";
  }
};

// The member `name` of `object` when it has the kind; else the reason goes into `error`.
const json* member(const json& object, std::string_view name, Kind kind, const Where& at,
                   CollectorError& error) {
  const auto it = object.find(name);
  if (it == object.end()) {
    error = {400, "missing member: " + at.text() + std::string(name)};
    return nullptr;
  }
  // A member that is present but of the wrong kind gets its own reason, distinct from a missing
  // one.
  if (!hasKind(*it, kind)) {
    error = {400, "wrong type: " + at.text() + std::string(name) + " must be " + kindName(kind)};
    return nullptr;
  }
  return &*it;
}

// Checks the names in the order given and stops at the first failure, so the error names only that
// member and the later ones go unchecked.
bool membersAre(const json& object, std::initializer_list<std::string_view> names, Kind kind,
                const Where& at, CollectorError& error) {
  for (std::string_view name : names) {
    if (member(object, name, kind, at, error) == nullptr) return false;
  }
  return true;
}

// Rejects nesting deeper than the limit without building anything; strings are skipped whole.
bool withinDepth(std::string_view text, int limit) {
  // Counts only brackets outside strings. For "[[1]]" with a limit of 1, the second "[" makes the
  // depth 2 and the scan fails. A "]" inside "a]" counts for nothing, and an escaped quote such as
  // \" does not end the string.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<json> CollectorPayload::parseObject(std::string_view body, CollectorError& error) {
  // The scan runs first so the recursive parser is never handed nesting deeper than kMaxDepth.
  if (!withinDepth(body, kMaxDepth)) {
    error = {400, "body nested too deeply"};
    return std::nullopt;
  }
  // With exceptions off, nlohmann returns a discarded value instead of throwing on bad input.
  json value = json::parse(body, nullptr, false);
  if (value.is_discarded()) {
    error = {400, "body is not JSON"};
    return std::nullopt;
  }
  if (!value.is_object()) {
    error = {400, "body is not a JSON object"};
    return std::nullopt;
  }
  return value;
}

bool CollectorPayload::checkRegistration(const json& body, CollectorError& error) {
  // All five members must be objects; the empty Where leaves the reason without a list prefix.
  return membersAre(body,
                    {VX_Time::kTIME, VX_Device::kDEVICE, VX_User::kUSER,
                     VX_Application::kAPPLICATION, VX_Referrer::kREFERRER},
                    Kind::object, Where{}, error);
}

bool CollectorPayload::checkContextMember(const json& value, std::string_view name,
                                          CollectorError& error) {
  // "windows" is the one context member that must be a list; every other name must be an object.
  const Kind kind = name == VX_Batch::kWINDOWS ? Kind::array : Kind::object;
  if (hasKind(value, kind)) return true;
  error = {400, "wrong type: " + std::string(name) + " must be " + kindName(kind)};
  return false;
}

bool CollectorPayload::checkEvent(const json& event, std::size_t index, CollectorError& error) {
  const Where where{"events", index};
  // Time members must be texts and the count an integer, and they are checked in that order before
  // the params.
  if (!membersAre(event,
                  {VX_SimpleEvent::kNAME, VX_SimpleEvent::kDATE, VX_SimpleEvent::kTIME,
                   VX_SimpleEvent::kDURATION},
                  Kind::text, where, error) ||
      member(event, VX_Batch::kEVENT_COUNT, Kind::integer, where, error) == nullptr) {
    return false;
  }
  const json* params = member(event, VX_SimpleEvent::kPARAMS, Kind::array, where, error);
  if (params == nullptr) return false;
  // An empty params list passes; each item must be an object.
  for (const json& p : *params) {
    if (!p.is_object()) {
      error = {400, "wrong type: " + where.text() + "params must hold objects"};
      return false;
    }
  }
  return true;
}

bool CollectorPayload::checkSession(const json& session, std::size_t index, CollectorError& error) {
  const Where where{"sessions", index};
  // A session's record has the event's time members.
  return membersAre(session,
                    {VX_SimpleEvent::kDATE, VX_SimpleEvent::kTIME, VX_SimpleEvent::kDURATION},
                    Kind::text, where, error);
}

std::optional<std::string> CollectorPayload::readToken(const json& body, std::string_view userId,
                                                       std::string_view appKey,
                                                       CollectorError& error) {
  // All three must be texts before any of them is compared.
  if (!membersAre(body, {VX_Constant::kUSER, VX_Constant::kTOKEN, VX_Constant::kAPP_KEY_PARAM},
                  Kind::text, Where{}, error)) {
    return std::nullopt;
  }
  // The address was checked; a body naming someone else must not set that one's token.
  if (body.at(VX_Constant::kUSER).get<std::string>() != userId ||
      CollectorRequest::lowerCase(body.at(VX_Constant::kAPP_KEY_PARAM).get<std::string>()) !=
          appKey) {
    // 403 rather than 400: the body is well formed but names a different installation.
    error = {403, "body names another installation than the address"};
    return std::nullopt;
  }
  std::string token = body.at(VX_Constant::kTOKEN).get<std::string>();
  // Checked only once the identity matches, so a mismatch is reported as 403 even when the token
  // is empty.
  if (token.empty()) {
    error = {400, "empty token"};
    return std::nullopt;
  }
  return token;
}

std::string CollectorPayload::canonical(const json& value) {
  // Compact output, with each object's members in the sorted order nlohmann's default map keeps,
  // so two bodies that differ only in member order give the same text. Invalid UTF-8 is replaced
  // instead of making dump throw.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vexora::collector
