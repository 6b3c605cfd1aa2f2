/*
 * Implements the platform's cryptography with OpenSSL libcrypto, used by Platform::cryptography
 * unless an override is set. OpenSSL takes int lengths, so each operation first refuses sizes
 * above INT_MAX and returns false rather than truncating. Every operation reports failure as false
 * and never throws.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

#include "platform/Cryptography.hpp"
#include "platform/Platform.hpp"

namespace vexora::platform {

namespace {

// The deleter lets CipherContext free the OpenSSL context on every return path in aes256Cbc.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// OpenSSL's libcrypto; its lengths are ints.
class OpenSslCryptography final : public Cryptography {
 public:
  bool randomBytes(std::span<unsigned char> out) override {
    return out.size() <= INT_MAX && RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
  }

  bool pbkdf2HmacSha1(std::string_view password, std::span<const unsigned char> salt,
                      unsigned rounds, std::span<unsigned char> key) override {
    if (password.size() > INT_MAX || salt.size() > INT_MAX || rounds > INT_MAX ||
        key.size() > INT_MAX) {
      return false;
    }
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), static_cast<int>(rounds), EVP_sha1(),
                             static_cast<int>(key.size()), key.data()) == 1;
  }

  bool aes256Cbc(Direction direction, std::span<const unsigned char> key,
                 std::span<const unsigned char> iv, std::span<const unsigned char> in,
                 std::vector<unsigned char>& out) override {
    out.clear();
    // The key must be kAesKeyLength bytes and the IV one block. The input bound leaves room for
    // the extra block added to the output below.
    if (key.size() != kAesKeyLength || iv.size() != kAesBlockLength ||
        in.size() > static_cast<std::size_t>(INT_MAX) - kAesBlockLength) {
      return false;
    }
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                          direction == Direction::encrypt ? 1 : 0) != 1) {
      return false;
    }
    // Padding can add up to one block on encryption, so a 16-byte input encrypts to 32 bytes; the
    // size is trimmed afterwards.
    out.assign(in.size() + kAesBlockLength, 0);
    int n = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) {
      // A failed decryption may have written plaintext already.
      wipe(out);
      out.clear();
      return false;
    }
    // Only the bytes actually written by update and final are kept.
    out.resize(static_cast<std::size_t>(n) + static_cast<std::size_t>(tail));
    return true;
  }

  bool hmacSha256(std::span<const unsigned char> key, std::span<const unsigned char> data,
                  std::span<unsigned char, kHmacSha256Length> mac) override {
    if (key.size() > INT_MAX) return false;
    unsigned int written = 0;
    // Success needs a non-null result and exactly kHmacSha256Length bytes written into mac.
    return HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
                mac.data(), &written) != nullptr &&
           written == kHmacSha256Length;
  }

  bool equalInConstantTime(std::span<const unsigned char> a,
                           std::span<const unsigned char> b) override {
    // Different lengths fail at once; only the byte comparison of equal lengths takes constant
    // time.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
  }

  void wipe(std::span<unsigned char> bytes) override {
    // OPENSSL_cleanse zeroes the bytes in a way the compiler does not drop as a dead store.
    OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

Cryptography& defaultCryptography() {
  static auto* cryptography = new OpenSslCryptography;
  return *cryptography;
}

}  // namespace

Cryptography& Platform::cryptography() {
  return pick(&Overrides::cryptography, &defaultCryptography);
}

}  // namespace vexora::platform
