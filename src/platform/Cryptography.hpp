#pragma once
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace vexora::platform {

// The primitives beneath the password-based encrypted value format. Each call writes only into
// the caller's buffers and returns false when the primitive failed; what it wrote is then to be
// thrown away. Thread-safe; owned by Platform, never destroyed.
class Cryptography {
 public:
  static constexpr std::size_t kAesKeyLength = 32;    // AES-256
  static constexpr std::size_t kAesBlockLength = 16;  // also the IV's length
  static constexpr std::size_t kHmacSha256Length = 32;

  enum class Direction { encrypt, decrypt };

  virtual ~Cryptography() = default;

  // Fills `out` from the system's cryptographically secure random source.
  virtual bool randomBytes(std::span<unsigned char> out) = 0;
  // PBKDF2 with HMAC-SHA1 over the password's bytes, salted with `salt`, filling all of `key`.
  virtual bool pbkdf2HmacSha1(std::string_view password, std::span<const unsigned char> salt,
                              unsigned rounds, std::span<unsigned char> key) = 0;
  // AES-256-CBC with PKCS#7 padding; `key` and `iv` of the lengths above. `out` gets the whole
  // result; false also for bad padding, and `out` is then empty.
  virtual bool aes256Cbc(Direction direction, std::span<const unsigned char> key,
                         std::span<const unsigned char> iv, std::span<const unsigned char> in,
                         std::vector<unsigned char>& out) = 0;
  // HMAC-SHA256 of `data` under `key`.
  virtual bool hmacSha256(std::span<const unsigned char> key, std::span<const unsigned char> data,
                          std::span<unsigned char, kHmacSha256Length> mac) = 0;
  // Whether two byte runs of one length are equal, in a time that does not depend on where they
  // differ.
  virtual bool equalInConstantTime(std::span<const unsigned char> a,
                                   std::span<const unsigned char> b) = 0;
  // Overwrites secret bytes with zeros; the compiler cannot drop the write.
  virtual void wipe(std::span<unsigned char> bytes) = 0;
};

}  // namespace vexora::platform
