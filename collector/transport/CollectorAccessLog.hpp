#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace vexora::collector {

// One line per request, for operators:
//   <UTC time> <client> <method> <endpoint> <status, or "cut"> <body bytes> <duration>ms[ <reason>]
// It names no device id, token, query or body: the endpoint is one of the collector's paths or
// "other", and a refusal's reason is only its kind (the text before any ": "), since the detail
// can quote a member name the client sent. Thread-safe: lines are written whole.
class CollectorAccessLog {
 public:
  struct Entry {
    std::string_view client;    // address:port
    std::string_view method;    // "-" when the head never arrived whole
    std::string_view target;    // the request target as sent, query included; "" when unknown
    std::optional<int> status;  // nothing: the connection ended without an answer
    std::uint64_t bodyBytes = 0;
    std::chrono::steady_clock::duration duration{};
    std::string_view reason;  // of a refusal or a cut; "" for an answer that confirms
  };

  // Writes the entry's line to `out` and flushes it, under one lock for the whole process.
  static void write(std::ostream& out, const Entry& entry);
  static std::string line(const Entry& entry, std::chrono::system_clock::time_point at);
};

}  // namespace vexora::collector
