/*
 * Decides whether the network is reachable by reading the kernel's IPv4 routing table, then its
 * IPv6 table, afresh on every call, looking for a usable default route. A file that cannot be read
 * counts as having no route. The table parsers are static and take text, so they can run on any
 * table contents. The default instance is made once and never deleted, and Platform::reachability
 * picks between the Overrides member and that default.
 */
#include "platform/linux/LinuxReachability.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/Platform.hpp"

namespace vexora::platform {

namespace {

constexpr unsigned long kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;  // RTF_REJECT

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Only hex digits are allowed, so text that std::stoul would still accept (leading spaces, a sign,
// a 0x prefix) is refused. The catch turns a value too large for unsigned long into no value.
std::optional<unsigned long> hex(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return std::nullopt;
  }
  try {
    return std::stoul(text, nullptr, 16);
  } catch (...) {
    return std::nullopt;
  }
}

// Flags that did not parse make the route unusable.
bool usable(const std::string& device, std::optional<unsigned long> flags) {
  return device != "lo" && flags && (*flags & kRouteUp) && !(*flags & kRouteReject);
}

}  // namespace

LinuxReachability::LinuxReachability(std::string ipv4RouteFile, std::string ipv6RouteFile)
    : ipv4RouteFile_(std::move(ipv4RouteFile)), ipv6RouteFile_(std::move(ipv6RouteFile)) {}

bool LinuxReachability::isReachable() {
  if (auto table = readFile(ipv4RouteFile_); table && hasIpv4DefaultRoute(*table)) return true;
  if (auto table = readFile(ipv6RouteFile_); table && hasIpv6DefaultRoute(*table)) return true;
  return false;
}

// Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT, after a title line.
bool LinuxReachability::hasIpv4DefaultRoute(std::string_view table) {
  std::istringstream in{std::string(table)};
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    auto w = words(line);
    if (w.size() < 8) continue;
    // Columns 1, 7 and 3 are the destination, mask and flags. A field that is not hex gives no
    // value, and no value never equals 0.
    if (hex(w[1]) == 0UL && hex(w[7]) == 0UL && usable(w[0], hex(w[3]))) return true;
  }
  return false;
}

// Destination, prefix length, source, source prefix length, next hop, metric, use count,
// reference count, flags, device; no title line.
bool LinuxReachability::hasIpv6DefaultRoute(std::string_view table) {
  std::istringstream in{std::string(table)};
  std::string line;
  while (std::getline(in, line)) {
    auto w = words(line);
    if (w.size() < 10) continue;
    if (w[0] == std::string(32, '0') && hex(w[1]) == 0UL && usable(w[9], hex(w[8]))) return true;
  }
  return false;
}

namespace {
Reachability& defaultReachability() {
  static auto* reachability = new LinuxReachability;
  return *reachability;
}
}  // namespace

Reachability& Platform::reachability() {
  return pick(&Overrides::reachability, &defaultReachability);
}

}  // namespace vexora::platform
