#include "core/MessageEncryption.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <memory>
#include <vector>

namespace vexora {
namespace {

constexpr unsigned char kVersion = 3;
constexpr unsigned char kOptionsPassword = 1;
constexpr std::size_t kSaltLength = 8;
constexpr std::size_t kIvLength = 16;
constexpr std::size_t kHeaderLength = 2 + 2 * kSaltLength + kIvLength;  // 34
constexpr std::size_t kBlockLength = 16;
constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kMacLength = 32;
constexpr int kRounds = 10000;

using Bytes = std::vector<unsigned char>;

// Wipes derived key material when it goes out of scope.
struct Key {
  std::array<unsigned char, kKeyLength> bytes{};
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

bool deriveKey(std::string_view password, const unsigned char* salt, Key& key) {
  if (password.size() > INT_MAX) return false;
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                           static_cast<int>(kSaltLength), kRounds, EVP_sha1(),
                           static_cast<int>(key.bytes.size()), key.bytes.data()) == 1;
}

bool mac(const Key& key, const unsigned char* data, std::size_t length,
         std::array<unsigned char, kMacLength>& out) {
  unsigned int written = 0;
  return HMAC(EVP_sha256(), key.bytes.data(), static_cast<int>(key.bytes.size()), data, length,
              out.data(), &written) != nullptr &&
         written == kMacLength;
}

// AES-256-CBC with PKCS#7 padding in either direction; false on any failure (bad padding too).
bool aes256Cbc(bool encrypt, const Key& key, const unsigned char* iv, const unsigned char* in,
               std::size_t length, Bytes& out) {
  if (length > static_cast<std::size_t>(INT_MAX) - kBlockLength) return false;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.bytes.data(), iv,
                        encrypt ? 1 : 0) != 1) {
    return false;
  }
  out.assign(length + kBlockLength, 0);
  int n = 0;
  int tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in, static_cast<int>(length)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(n) + static_cast<std::size_t>(tail));
  return true;
}

std::string base64(const Bytes& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

bool isBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Strict standard base64: whole quads, alphabet only, "=" only as the last one or two characters.
// The library decoder alone would skip blanks and keep padding bytes.
std::optional<Bytes> unbase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0 || text.size() > INT_MAX) return std::nullopt;
  std::size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!isBase64Letter(text[i])) return std::nullopt;
  }
  Bytes bytes(text.size() / 4 * 3, 0);
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0 || static_cast<std::size_t>(n) != bytes.size()) return std::nullopt;
  bytes.resize(bytes.size() - padding);
  return bytes;
}

}  // namespace

bool secureRandomBytes(unsigned char* out, std::size_t length) {
  return length <= INT_MAX && RAND_bytes(out, static_cast<int>(length)) == 1;
}

std::optional<std::string> encryptMessage(std::string_view message, std::string_view encryptionKey) {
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
  if (!aes256Cbc(true, encryptionKeyBytes, iv,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                 ciphertext)) {
    return std::nullopt;
  }
  value.insert(value.end(), ciphertext.begin(), ciphertext.end());
  std::array<unsigned char, kMacLength> tag{};
  if (!mac(macKey, value.data(), value.size(), tag)) return std::nullopt;
  value.insert(value.end(), tag.begin(), tag.end());
  return base64(value);
}

std::optional<std::string> decryptMessage(std::string_view encryptedMessage,
                                          std::string_view encryptionKey) {
  const std::optional<Bytes> value = unbase64(encryptedMessage);
  if (!value) return std::nullopt;
  const std::size_t total = value->size();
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
  std::array<unsigned char, kMacLength> expected{};
  if (!deriveKey(encryptionKey, macSalt, macKey) || !mac(macKey, data, signedLength, expected) ||
      CRYPTO_memcmp(expected.data(), data + signedLength, kMacLength) != 0) {
    return std::nullopt;
  }
  Key encryptionKeyBytes;
  if (!deriveKey(encryptionKey, encryptionSalt, encryptionKeyBytes)) return std::nullopt;
  Bytes plain;
  if (!aes256Cbc(false, encryptionKeyBytes, iv, data + kHeaderLength, signedLength - kHeaderLength,
                 plain)) {
    return std::nullopt;
  }
  return std::string(plain.begin(), plain.end());
}

}  // namespace vexora
