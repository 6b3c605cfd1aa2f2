/*
 * Reads the address of a request: which endpoint the path names, the query members taken without
 * decoding, and the app key, which must match the first label of the Host field. `parse` refuses a
 * repeated query member, a missing or empty app key, a host that does not name that key, and a
 * missing or empty device id. A user id is required on every endpoint except registration.
 */
#include "service/CollectorRequest.hpp"

#include <algorithm>
#include <cctype>

#include "core/VX_API.hpp"
#include "core/VX_Constant.hpp"

namespace vexora::collector {

// Each byte is passed as an unsigned char because std::tolower is undefined for negative char
// values.
std::string CollectorRequest::lowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

namespace {

// A DNS-style label holds 1 to 63 letters, digits or hyphens and neither starts nor ends with a
// hyphen.
bool isHostLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  return std::all_of(label.begin(), label.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '-'; });
}

}  // namespace

std::optional<CollectorEndpoint> CollectorRequest::endpointAt(std::string_view target) {
  // The query is cut off first, so "PATH" + endpoint + "?a=b" still matches; a trailing slash or
  // an extra segment gives nothing.
  std::string_view path = target.substr(0, target.find('?'));
  if (!path.starts_with(VX_API::kPATH)) return std::nullopt;
  path.remove_prefix(VX_API::kPATH.size());
  if (path == VX_API::kREGISTRATION_ENDPOINT) return CollectorEndpoint::registration;
  if (path == VX_API::kBATCH_ENDPOINT) return CollectorEndpoint::batch;
  if (path == VX_API::kTOKEN_ENDPOINT) return CollectorEndpoint::token;
  return std::nullopt;
}

std::optional<std::map<std::string, std::string, std::less<>>> CollectorRequest::rawQuery(
    std::string_view target) {
  std::map<std::string, std::string, std::less<>> members;
  const std::size_t mark = target.find('?');
  // A target without "?" gives an empty map, not nothing; only a repeated member is refused.
  if (mark == std::string_view::npos) return members;
  std::string_view query = target.substr(mark + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty parts, as in "a=1&&b=2", are skipped. A part without "=" keeps its key with an empty
    // value.
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    const std::string_view key = part.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view{}
                                                                : part.substr(eq + 1);
    // A repeat is refused even when it carries the same value: "?k=1&k=1" gives nothing.
    if (!members.emplace(std::string(key), std::string(value)).second) return std::nullopt;
  }
  return members;
}

std::string CollectorRequest::firstHostLabel(std::string_view host) {
  if (host.empty() || host.front() == '[') return {};  // an address literal names no app
  // Drops a port: "shop.example.net:8080" gives the label "shop".
  host = host.substr(0, host.find(':'));
  const std::size_t dot = host.find('.');
  if (dot == std::string_view::npos) return {};  // a bare name has no app label in front
  const std::string_view label = host.substr(0, dot);
  return isHostLabel(label) ? lowerCase(label) : std::string{};
}

std::optional<CollectorRequest> CollectorRequest::parse(CollectorEndpoint endpoint,
                                                        std::string_view host,
                                                        std::string_view target,
                                                        CollectorError& error) {
  // Query problems come first, so a repeated member is reported before anything else is missing.
  const auto query = rawQuery(target);
  if (!query) {
    error = {400, "repeated query member"};
    return std::nullopt;
  }
  auto value = [&](std::string_view name) -> const std::string* {
    const auto it = query->find(name);
    return it == query->end() ? nullptr : &it->second;
  };
  // Returns std::nullopt, which converts to the empty optional<CollectorRequest>.
  auto missing = [&](std::string_view name) {
    error = {400, "missing query member: " + std::string(name)};
    return std::nullopt;
  };

  CollectorRequest request;
  request.endpoint = endpoint;
  const std::string* appKey = value(VX_Constant::kAPP_KEY_PARAM);
  if (appKey == nullptr || appKey->empty()) return missing(VX_Constant::kAPP_KEY_PARAM);
  request.appKey = lowerCase(*appKey);
  const std::string label = firstHostLabel(host);
  // An address whose host carries no name, such as a bare name or an address literal, yields an
  // empty label and is always refused here.
  if (label.empty() || label != request.appKey) {
    error = {400, "host does not name the app key"};
    return std::nullopt;
  }
  const std::string* deviceId = value(VX_API::kQUERY_DEVICE_ID);
  if (deviceId == nullptr || deviceId->empty()) return missing(VX_API::kQUERY_DEVICE_ID);
  request.encryptedDeviceId = *deviceId;
  if (endpoint != CollectorEndpoint::registration) {
    const std::string* userId = value(VX_API::kQUERY_USER_ID);
    // Only absence is refused here; an empty user id is kept as given.
    if (userId == nullptr) return missing(VX_API::kQUERY_USER_ID);
    request.userId = *userId;
  }
  // The versions are optional and stay empty when absent.
  if (const std::string* v = value(VX_API::kQUERY_SDK_VERSION)) request.sdkVersion = *v;
  if (const std::string* v = value(VX_API::kQUERY_APP_VERSION)) request.appVersion = *v;
  return request;
}

}  // namespace vexora::collector
