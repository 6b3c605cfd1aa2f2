/*
 * Tests how LinuxReachability decides from route tables whether the network is reachable. The
 * helpers build IPv4 and IPv6 tables as text in the Linux kernel's route-table layouts, fixing
 * every field except the ones a case varies. hasIpv4DefaultRoute and hasIpv6DefaultRoute must
 * answer true only for a default route that is up, usable and not on loopback. An instance given
 * unreadable paths must report unreachable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/LinuxReachability.hpp"

using vexora::platform::LinuxReachability;

namespace {

// The IPv4 table's header row; a table with only this row, or an empty one, has no route.
const std::string kTitle =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// One tab-separated IPv4 row; only interface, destination, flags and mask vary, written as hex
// words.
std::string ipv4Route(const std::string& iface, const std::string& dest, const std::string& flags,
                      const std::string& mask) {
  return iface + "\t" + dest + "\t010200C0\t" + flags + "\t0\t0\t0\t" + mask + "\t0\t0\t0\n";
}

// One space-separated IPv6 row: destination, prefix length, zeroed source and next hop, fixed
// metric and counters, then the flags word and the device.
std::string ipv6Route(const std::string& dest, const std::string& prefix, const std::string& flags,
                      const std::string& device) {
  const std::string zero(32, '0');
  return dest + " " + prefix + " " + zero + " 00 " + zero + " 00000400 00000002 00000000 " + flags +
         "     " + device + "\n";
}

TEST(ReachabilityTest, Ipv4DefaultRouteMustBeUpAndUsable) {
  struct Case {
    std::string name;
    std::string table;
    bool reachable;
  };
  // A default route needs a zero destination and mask, flags the row names call up and usable, and
  // a device other than lo. Rows that do not parse never count as a route.
  const std::vector<Case> cases = {
      {"no routes", kTitle, false},
      {"empty file", "", false},
      {"default through a gateway", kTitle + ipv4Route("eth0", "00000000", "0003", "00000000"),
       true},
      {"default device route", kTitle + ipv4Route("wg0", "00000000", "0001", "00000000"), true},
      {"default route down", kTitle + ipv4Route("eth0", "00000000", "0002", "00000000"), false},
      {"reject route", kTitle + ipv4Route("eth0", "00000000", "0201", "00000000"), false},
      {"on loopback", kTitle + ipv4Route("lo", "00000000", "0003", "00000000"), false},
      {"only the local network", kTitle + ipv4Route("eth0", "000200C0", "0001", "00FFFFFF"), false},
      {"garbage", kTitle + "eth0 zz yy xx\n" + ipv4Route("eth0", "00000000", "00x3", "00000000"),
       false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LinuxReachability::hasIpv4DefaultRoute(c.table), c.reachable) << c.name;
}

TEST(ReachabilityTest, Ipv6DefaultRouteMustBeUpAndUsable) {
  const std::string zero(32, '0');
  struct Case {
    std::string name;
    std::string table;
    bool reachable;
  };
  // For IPv6, prefix length 00 with an all-zero destination is a default; a longer prefix, a down
  // route or the loopback reject default does not count.
  const std::vector<Case> cases = {
      {"default through a gateway", ipv6Route(zero, "00", "00000003", "eth0"), true},
      // The kernel keeps an unreachable default on loopback when nothing else is there.
      {"kernel's reject default", ipv6Route(zero, "00", "00200200", "lo"), false},
      {"a prefix, not default", ipv6Route("fd" + std::string(30, '0'), "40", "00000001", "eth0"),
       false},
      {"down", ipv6Route(zero, "00", "00000000", "eth0"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LinuxReachability::hasIpv6DefaultRoute(c.table), c.reachable) << c.name;
}

TEST(ReachabilityTest, UnreadableTablesMeanNotReachable) {
  // Both paths are missing, so neither table can be read and isReachable answers false.
  LinuxReachability reachability("/nonexistent/route", "/nonexistent/ipv6_route");
  EXPECT_FALSE(reachability.isReachable());
}

}  // namespace
