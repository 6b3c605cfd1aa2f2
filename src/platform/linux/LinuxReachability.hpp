#pragma once
#include <string>
#include <string_view>

#include "platform/Reachability.hpp"

namespace vexora::platform {

// Reachable when the kernel's routing tables hold a usable default route: IPv4 in
// /proc/net/route, IPv6 in /proc/net/ipv6_route.
class LinuxReachability final : public Reachability {
 public:
  LinuxReachability(std::string ipv4RouteFile = "/proc/net/route",
                    std::string ipv6RouteFile = "/proc/net/ipv6_route");

  bool isReachable() override;

  // Whether a table in the format of /proc/net/route has a default route (destination and
  // mask 0) that is up, not a reject route and not on the loopback device.
  static bool hasIpv4DefaultRoute(std::string_view table);
  // The same for a table in the format of /proc/net/ipv6_route (::/0).
  static bool hasIpv6DefaultRoute(std::string_view table);

 private:
  std::string ipv4RouteFile_;
  std::string ipv6RouteFile_;
};

}  // namespace vexora::platform
