/*
 * Loads the bundle's Info.plist with libplist on first use and converts it to JSON, which then
 * answers key lookups. Property-list types map onto JSON: data becomes base64 text, dates become
 * UTC ISO text, and unknown types become null. The process bundle finds its file through
 * VEXORA_INFO_PLIST or beside the executable, and is returned by Platform::bundle unless an
 * override is set. A missing file yields no dictionary silently; an unreadable or non-dictionary
 * file yields none with a console line.
 */
#include "platform/linux/LinuxBundle.hpp"

#include <openssl/evp.h>
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/Console.hpp"
#include "platform/Platform.hpp"

namespace vexora::platform {

namespace {

using json = nlohmann::json;

// Property-list dates count seconds from 2001-01-01T00:00:00Z.
constexpr std::int64_t kPlistEpochOffset = 978307200;
// Files above this size are not read at all.
constexpr std::uintmax_t kMaxInfoPlistBytes = 16u << 20;

std::string base64(const char* data, std::uint64_t length) {
  // EVP_EncodeBlock writes 4 characters per 3 bytes, rounded up, plus a NUL: 5 bytes need 4*2+1 =
  // 9, of which 8 are text.
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data),
                                static_cast<int>(length));
  // Shrinking to the returned length drops the NUL; a negative result gives an empty string.
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::string isoDate(std::int64_t secondsSince1970) {
  const std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  // The format is year-month-day, then time, in UTC with a trailing Z.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

json toJson(plist_t node, int depth) {
  // Nesting deeper than 64 becomes null, which bounds the recursion; a null node does too.
  if (!node || depth > 64) return nullptr;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return b != 0;
    }
    case PLIST_UINT: {
      std::uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // Negative integers come back as their two's complement.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        // Values above INT64_MAX are reinterpreted as signed: 2^64-1 becomes -1.
        return static_cast<std::int64_t>(u);
      }
      return u;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return d;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      std::uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      // The length is taken from libplist, so the copy does not stop at an embedded NUL.
      return s ? std::string(s, length) : std::string();
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* d = plist_get_data_ptr(node, &length);
      return d ? base64(d, length) : std::string();
    }
    case PLIST_DATE: {
      std::int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Only whole seconds are kept; the microseconds are dropped.
      return isoDate(kPlistEpochOffset + sec);
    }
    case PLIST_UID: {
      std::uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return u;
    }
    case PLIST_ARRAY: {
      json out = json::array();
      const std::uint32_t n = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < n; ++i)
        out.push_back(toJson(plist_array_get_item(node, i), depth + 1));
      return out;
    }
    case PLIST_DICT: {
      json out = json::object();
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        // A null key marks the end of the dictionary.
        if (!key) break;
        out[std::string(key)] = toJson(value, depth + 1);
        // The key is copied into the JSON object above before it is freed.
        std::free(key);
      }
      std::free(it);
      return out;
    }
    default:
      // Node types not listed here become JSON null.
      return nullptr;
  }
}

std::filesystem::path processInfoPlistPath() {
  // A non-empty environment value takes precedence over the executable's directory.
  if (const char* env = std::getenv("VEXORA_INFO_PLIST"); env && *env) return env;
  const auto exe = LinuxBundle::executablePath();
  // When the executable can't be found, the path is a relative "Info.plist", resolved against the
  // working directory.
  return exe.empty() ? std::filesystem::path("Info.plist") : exe.parent_path() / "Info.plist";
}

}  // namespace

LinuxBundle::LinuxBundle(std::filesystem::path infoPlist) : path_(std::move(infoPlist)) {}

LinuxBundle& LinuxBundle::process() {
  // Allocated once and never deleted, matching the header's never-destroyed promise.
  static auto* bundle = new LinuxBundle(processInfoPlistPath());
  return *bundle;
}

std::filesystem::path LinuxBundle::executablePath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

std::optional<nlohmann::json> LinuxBundle::parseInfoPlist(std::string_view bytes) {
  // libplist takes a 32-bit length, so empty input and input too large for that length are
  // refused.
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  if (!root) return std::nullopt;
  // The guard frees the parsed tree on every return, after toJson has copied what it needs.
  std::unique_ptr<void, void (*)(plist_t)> guard(root, plist_free);
  if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  return toJson(root, 0);
}

const nlohmann::json* LinuxBundle::info() const {
  // call_once makes the file read happen once, even with concurrent callers; every later call sees
  // the same info_, including its absence.
  std::call_once(once_, [this] {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) return;  // no Info.plist: no info dictionary
    std::ifstream in(path_, std::ios::binary);
    const auto size = std::filesystem::file_size(path_, ec);
    // A failed open, a failed size query or an oversized file is reported and ignored.
    if (!in || ec || size > kMaxInfoPlistBytes) {
      Platform::console().printLine("vexora: Info.plist at " + path_.string() +
                                    " can't be read as a file of at most 16 MiB; ignoring it");
      return;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    info_ = parseInfoPlist(bytes.str());
    if (!info_) {
      Platform::console().printLine("vexora: Info.plist at " + path_.string() +
                                    " is not a readable property-list dictionary; ignoring it");
    }
  });
  // The pointer stays valid because info_ is set only inside call_once and the bundle outlives its
  // users.
  return info_ ? &*info_ : nullptr;
}

std::optional<std::string> LinuxBundle::bundleIdentifier() const {
  const auto value = infoValue("CFBundleIdentifier");
  // A present but non-string identifier counts as absent.
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

std::optional<nlohmann::json> LinuxBundle::infoValue(std::string_view key) const {
  const json* dict = info();
  if (!dict) return std::nullopt;
  const auto it = dict->find(key);
  if (it == dict->end()) return std::nullopt;
  // The value is returned as a copy, so callers never hold a reference into info_.
  return *it;
}

namespace {
Bundle& defaultBundle() { return LinuxBundle::process(); }
}  // namespace

// An override set in Platform wins; otherwise the process's own bundle is used.
Bundle& Platform::bundle() { return pick(&Overrides::bundle, &defaultBundle); }

Bundle& Bundle::main() { return Platform::bundle(); }

}  // namespace vexora::platform
