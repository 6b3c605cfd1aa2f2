/*
 * Describes the running Linux machine: a system name and version taken from an os-release file or
 * from uname, and a per-vendor identifier derived from the machine id. The three public getters
 * each call load(), which reads and parses the files once and caches name, version and machine id
 * in mutable fields. identifierForVendor joins that cached machine id with the bundle identifier,
 * read again on each call, through the static helpers vendorPart and vendorIdentifier. A
 * heap-allocated instance is the default Device.
 */
#include "platform/linux/LinuxDevice.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>

#include <array>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/Bundle.hpp"
#include "platform/Platform.hpp"

namespace vexora::platform {

namespace {

// Reads at most the first 64 KiB of a file, so a longer one is cut there, and a file that can't be
// opened gives "". gcount then shrinks the buffer to the bytes actually read.
std::string readSmallFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(64 * 1024, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Strips one pair of matching outer quotes. Single-quoted text is kept literally. In double-quoted
// text each backslash is dropped and the next character kept, so "a\"b" becomes a"b, and a
// trailing lone backslash stays. A value that is unquoted or has mismatched quotes comes back
// unchanged.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    const char quote = v.front();
    v = v.substr(1, v.size() - 2);
    if (quote == '\'') return std::string(v);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out.push_back(v[i]);
    }
    return out;
  }
  return std::string(v);
}

}  // namespace

LinuxDevice::LinuxDevice() : LinuxDevice(Files{}) {}

LinuxDevice::LinuxDevice(Files files) : files_(std::move(files)) {}

std::string LinuxDevice::vendorPart(std::string_view bundleIdentifier) {
  const auto dot = bundleIdentifier.rfind('.');
  return dot == std::string_view::npos ? std::string()
                                       : std::string(bundleIdentifier.substr(0, dot));
}

std::optional<std::string> LinuxDevice::vendorIdentifier(std::string_view machineId,
                                                         std::string_view vendorPart) {
  machineId = trim(machineId);
  // Only 32 hex digits of either case pass. The text itself, not decoded bytes, is the HMAC key,
  // so the upper-case and lower-case spellings of one id give different identifiers.
  if (machineId.size() != 32) return std::nullopt;
  for (char c : machineId) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int macLength = 0;
  const std::string message = "vexora vendor identifier\n" + std::string(vendorPart);
  if (!HMAC(EVP_sha256(), machineId.data(), static_cast<int>(machineId.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(),
            &macLength) ||
      macLength < 16) {
    return std::nullopt;
  }
  // Only the first 16 of the 32 SHA-256 bytes are used. These two lines overwrite the version
  // nibble and the variant bits, so the result always reads as a version-5 UUID whatever the hash
  // gave.
  mac[6] = static_cast<unsigned char>((mac[6] & 0x0f) | 0x50);  // version 5
  mac[8] = static_cast<unsigned char>((mac[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give hex groups of 8-4-4-4-12, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[mac[i] >> 4]);
    text.push_back(kHex[mac[i] & 0x0f]);
  }
  return text;
}

std::map<std::string, std::string> LinuxDevice::parseOsRelease(std::string_view text) {
  std::map<std::string, std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    const std::string_view l = trim(line);
    if (l.empty() || l.front() == '#') continue;
    const auto eq = l.find('=');
    // A line without '=' or starting with '=' is skipped. A repeated key keeps its last value,
    // because operator[] overwrites.
    if (eq == std::string_view::npos || eq == 0) continue;
    out[std::string(l.substr(0, eq))] = unquote(trim(l.substr(eq + 1)));
  }
  return out;
}

void LinuxDevice::load() const {
  // The body runs once per object, and concurrent first callers wait for it. Later calls return
  // the cached values even if the files have changed since.
  std::call_once(once_, [this] {
    std::string release = readSmallFile(files_.osRelease);
    // The fallback file is read only when the first one is missing, unreadable or empty.
    if (release.empty()) release = readSmallFile(files_.osReleaseFallback);
    const auto fields = parseOsRelease(release);
    struct utsname uts {};
    const bool haveUname = uname(&uts) == 0;
    const auto field = [&](const char* key) {
      const auto it = fields.find(key);
      return it == fields.end() ? std::string() : it->second;
    };
    name_ = field("NAME");
    if (name_.empty()) name_ = haveUname ? uts.sysname : "Linux";
    version_ = field("VERSION_ID");
    // The version stays empty when neither VERSION_ID nor uname gives one, while the name always
    // ends non-empty thanks to "Linux".
    if (version_.empty() && haveUname) version_ = uts.release;
    // A missing machine-id file leaves this empty, which vendorIdentifier rejects, so
    // identifierForVendor then returns nullopt.
    machineId_ = std::string(trim(readSmallFile(files_.machineId)));
  });
}

std::string LinuxDevice::systemName() const {
  load();
  return name_;
}

std::string LinuxDevice::systemVersion() const {
  load();
  return version_;
}

std::optional<std::string> LinuxDevice::identifierForVendor() const {
  load();
  const auto bundleId = Platform::bundle().bundleIdentifier();
  // With no bundle identifier the vendor part is "", which still yields an identifier keyed by the
  // machine id alone.
  return vendorIdentifier(machineId_, vendorPart(bundleId.value_or("")));
}

namespace {
Device& defaultDevice() {
  // Allocated and never deleted, so it outlives static destructors.
  static auto* device = new LinuxDevice;
  return *device;
}
}  // namespace

Device& Platform::device() { return pick(&Overrides::device, &defaultDevice); }

Device& Device::current() { return Platform::device(); }

}  // namespace vexora::platform
