/*
 * Formats one access-log line from an Entry and writes it under a process-wide mutex. The endpoint
 * and the reason are trimmed so no query text or refusal detail reaches the log.
 */
#include "transport/CollectorAccessLog.hpp"

#include <time.h>

#include <cstdio>
#include <mutex>

#include "service/CollectorRequest.hpp"

namespace vexora::collector {
namespace {

std::string_view endpointOf(std::string_view target) {
  if (target.empty()) return "-";
  // An empty target logs '-', a target whose path endpointAt accepts logs that path without its
  // query, and anything else logs 'other'.
  return CollectorRequest::endpointAt(target) ? target.substr(0, target.find('?')) : "other";
}

std::string utcText(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto millis = duration_cast<milliseconds>(at.time_since_epoch()).count();
  // Division drops the milliseconds, which are printed separately from millis % 1000; for example,
  // 1500 ms gives second 1 and '.500'.
  const time_t seconds = static_cast<time_t>(millis / 1000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];  // room for any int the fields could hold
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis % 1000));
  return text;
}

}  // namespace

std::string CollectorAccessLog::line(const Entry& entry, std::chrono::system_clock::time_point at) {
  const double millis = std::chrono::duration<double, std::milli>(entry.duration).count();
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1fms", millis);
  std::string out = utcText(at);
  out.append(" ").append(entry.client);
  out.append(" ").append(entry.method.empty() ? "-" : entry.method);
  out.append(" ").append(endpointOf(entry.target));
  out.append(" ").append(entry.status ? std::to_string(*entry.status) : "cut");
  out.append(" ").append(std::to_string(entry.bodyBytes));
  out.append(" ").append(duration);
  // Keeps the text before the first ': '. With no such text, find gives npos and the whole reason
  // is kept. For example, 'bad body: member x' logs 'bad body'.
  const std::string_view reason = entry.reason.substr(0, entry.reason.find(": "));
  if (!reason.empty()) out.append(" ").append(reason);
  return out;
}

void CollectorAccessLog::write(std::ostream& out, const Entry& entry) {
  static std::mutex mutex;
  // The line is built before locking, so the lock covers only the write and the flush.
  const std::string text = line(entry, std::chrono::system_clock::now()) + '\n';
  std::lock_guard lock(mutex);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

}  // namespace vexora::collector
