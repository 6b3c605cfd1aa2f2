/*
 * Turns a text and a password into one base64 line and back. The line holds a version byte, an
 * options byte, two random salts, an IV, the AES-256-CBC ciphertext and an HMAC-SHA256 tag over
 * everything before it. PBKDF2-HMAC-SHA1 derives two separate keys from the same password, one
 * from each salt: one key for the cipher and one for the MAC. The platform's Cryptography object
 * supplies every primitive, while base64 is coded here. Decryption checks base64, length, version
 * and MAC before it runs the cipher.
 */
#include "core/MessageEncryption.hpp"

#include <array>
#include <span>
#include <vector>

#include "platform/Cryptography.hpp"
#include "platform/Platform.hpp"

namespace vexora {
namespace {

using platform::Cryptography;

constexpr unsigned char kVersion = 3;
constexpr unsigned char kOptionsPassword = 1;
constexpr std::size_t kSaltLength = 8;
constexpr std::size_t kIvLength = Cryptography::kAesBlockLength;
// Version and options (2), two 8-byte salts (16) and one AES block of IV (16) give 34.
constexpr std::size_t kHeaderLength = 2 + 2 * kSaltLength + kIvLength;  // 34
constexpr std::size_t kBlockLength = Cryptography::kAesBlockLength;
constexpr std::size_t kMacLength = Cryptography::kHmacSha256Length;
// PBKDF2 iteration count used for both keys; changing it makes every earlier value fail the MAC
// check.
constexpr unsigned kRounds = 10000;

using Bytes = std::vector<unsigned char>;
using Mac = std::array<unsigned char, kMacLength>;

Cryptography& crypto() { return platform::Platform::cryptography(); }

// Wipes derived key material when it goes out of scope.
struct Key {
  std::array<unsigned char, Cryptography::kAesKeyLength> bytes{};
  // Runs on every return path, including the early failure returns in encryptMessage and
  // decryptMessage.
  ~Key() { crypto().wipe(bytes); }
};

// `salt` must point at kSaltLength readable bytes inside the value.
bool deriveKey(std::string_view password, const unsigned char* salt, Key& key) {
  return crypto().pbkdf2HmacSha1(password, {salt, kSaltLength}, kRounds, key.bytes);
}

bool mac(const Key& key, std::span<const unsigned char> data, Mac& out) {
  return crypto().hmacSha256(key.bytes, data, out);
}

constexpr char kBase64Letters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const Bytes& bytes) {
  std::string text;
  // Four letters per started group of three bytes, e.g. 4 bytes reserve 4 * ((4 + 2) / 3) = 8.
  text.reserve(4 * ((bytes.size() + 2) / 3));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Packs up to three bytes big-endian into 24 bits. The `left` checks keep reads inside the
    // vector and zero the missing bytes, e.g. a last lone byte gives two letters and "==".
    const unsigned long group = (static_cast<unsigned long>(bytes[i]) << 16) |
                                (left > 1 ? static_cast<unsigned long>(bytes[i + 1]) << 8 : 0) |
                                (left > 2 ? bytes[i + 2] : 0);
    text += kBase64Letters[(group >> 18) & 63];
    text += kBase64Letters[(group >> 12) & 63];
    text += left > 1 ? kBase64Letters[(group >> 6) & 63] : '=';
    text += left > 2 ? kBase64Letters[group & 63] : '=';
  }
  return text;
}

// The letter's value, or -1 for anything outside the standard alphabet.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict standard base64: whole quads, alphabet only, "=" only as the last one or two characters.
std::optional<Bytes> unbase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // A size that is a nonzero multiple of four leaves at least four characters, so size() - 2 is in
  // range. An '=' anywhere else fails base64Value below.
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  Bytes bytes;
  bytes.reserve(text.size() / 4 * 3);
  unsigned long group = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int value = 0;
    // Padding positions add zero bits, so the last quad still shifts a full 24 bits.
    if (i < text.size() - padding) {
      value = base64Value(text[i]);
      if (value < 0) return std::nullopt;
    }
    group = (group << 6) | static_cast<unsigned long>(value);
    if (i % 4 == 3) {
      bytes.push_back(static_cast<unsigned char>(group >> 16));
      bytes.push_back(static_cast<unsigned char>(group >> 8));
      bytes.push_back(static_cast<unsigned char>(group));
      group = 0;
    }
  }
  // Drops the bytes that came only from padding, e.g. "QQ==" yields three bytes, of which one is
  // kept.
  bytes.resize(bytes.size() - padding);
  return bytes;
}

}  // namespace

bool secureRandomBytes(unsigned char* out, std::size_t length) {
  return crypto().randomBytes({out, length});
}

std::optional<std::string> encryptMessage(std::string_view message,
                                          std::string_view encryptionKey) {
  return encryptMessage(message, encryptionKey, &secureRandomBytes);
}

std::optional<std::string> encryptMessage(std::string_view message, std::string_view encryptionKey,
                                          RandomSource random) {
  Bytes value(kHeaderLength, 0);
  value[0] = kVersion;
  value[1] = kOptionsPassword;
  unsigned char* encryptionSalt = value.data() + 2;
  unsigned char* macSalt = encryptionSalt + kSaltLength;
  unsigned char* iv = macSalt + kSaltLength;
  // One call fills both salts and the IV, which lie back to back after the first two bytes.
  if (random == nullptr || !random(encryptionSalt, 2 * kSaltLength + kIvLength)) {
    return std::nullopt;
  }

  Key encryptionKeyBytes;
  Key macKey;
  if (!deriveKey(encryptionKey, encryptionSalt, encryptionKeyBytes) ||
      !deriveKey(encryptionKey, macSalt, macKey)) {
    return std::nullopt;
  }
  Bytes ciphertext;
  if (!crypto().aes256Cbc(
          Cryptography::Direction::encrypt, encryptionKeyBytes.bytes, {iv, kIvLength},
          {reinterpret_cast<const unsigned char*>(message.data()), message.size()}, ciphertext)) {
    return std::nullopt;
  }
  // The tag is computed over the header and the ciphertext, so a change to the version, salts or
  // IV also fails the MAC.
  value.insert(value.end(), ciphertext.begin(), ciphertext.end());
  Mac tag{};
  if (!mac(macKey, value, tag)) return std::nullopt;
  value.insert(value.end(), tag.begin(), tag.end());
  return base64(value);
}

std::optional<std::string> decryptMessage(std::string_view encryptedMessage,
                                          std::string_view encryptionKey) {
  const std::optional<Bytes> value = unbase64(encryptedMessage);
  if (!value) return std::nullopt;
  const std::size_t total = value->size();
  // At least 34 + 16 + 32 = 82 bytes, and the ciphertext part must be whole blocks, e.g. 98 bytes
  // leaves 98 - 34 - 32 = 32, two blocks.
  if (total < kHeaderLength + kBlockLength + kMacLength ||
      (total - kHeaderLength - kMacLength) % kBlockLength != 0) {
    return std::nullopt;
  }
  const unsigned char* data = value->data();
  if (data[0] != kVersion || data[1] != kOptionsPassword) return std::nullopt;
  const unsigned char* encryptionSalt = data + 2;
  const unsigned char* macSalt = encryptionSalt + kSaltLength;
  const unsigned char* iv = macSalt + kSaltLength;
  const std::size_t signedLength = total - kMacLength;

  // Authenticate first: nothing of an unverified value reaches the cipher.
  Key macKey;
  Mac expected{};
  // A wrong password gives a different MAC key, so it is refused exactly like an altered value.
  if (!deriveKey(encryptionKey, macSalt, macKey) || !mac(macKey, {data, signedLength}, expected) ||
      !crypto().equalInConstantTime(expected, {data + signedLength, kMacLength})) {
    return std::nullopt;
  }
  Key encryptionKeyBytes;
  if (!deriveKey(encryptionKey, encryptionSalt, encryptionKeyBytes)) return std::nullopt;
  Bytes plain;
  if (!crypto().aes256Cbc(Cryptography::Direction::decrypt, encryptionKeyBytes.bytes,
                          {iv, kIvLength}, {data + kHeaderLength, signedLength - kHeaderLength},
                          plain)) {
    return std::nullopt;
  }
  // The plaintext can hold any bytes, NUL included; it is not checked as UTF-8.
  return std::string(plain.begin(), plain.end());
}

}  // namespace vexora
