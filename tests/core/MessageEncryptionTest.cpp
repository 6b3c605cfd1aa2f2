/*
 * Tests encryptMessage and decryptMessage against values made with the openssl command line. A
 * value is the base64 of a version byte 3, an options byte 1, an 8-byte encryption salt, an 8-byte
 * HMAC salt, a 16-byte IV, the AES-256-CBC ciphertext with PKCS#7 padding, and a 32-byte
 * HMAC-SHA256 over everything before it: 66 bytes around the ciphertext. Helpers supply fixed or
 * failing random bytes, hex and base64 conversion, and authentic(), which builds values with a
 * valid MAC so that the checks behind it are reached.
 */
#include "core/MessageEncryption.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/Cryptography.hpp"
#include "platform/Platform.hpp"

namespace vexora {
namespace {

using Bytes = std::vector<unsigned char>;

// Made with the openssl command line (kdf PBKDF2/SHA1/10000, enc -aes-256-cbc, dgst -hmac):
// password "v", encryption salt 00..07, HMAC salt 08..0f, IV 10..1f.
constexpr const char* kCliMessage = "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF+vx/test=end";
constexpr const char* kCliValue =
    "AwEAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eH5eDUQIJV2UnA/6Ky4fu1J7gLwEoM53zC/j54TrPT/CFs8ho"
    "lpmeEVoaxgHgyVJd3vja/hbY1LNqYAAqWvnHDkPEyhrp7sQWpMnpgdD1XmPvE4ntDDLR5IbdSWABItgnCg==";
// These are the keys the command line derived from password "v" with the salts above; authentic()
// uses them directly instead of deriving them.
constexpr const char* kCliEncryptionKey =
    "DFB9210D4DD9906A0C513FDC37F6107B9EF34FB3B06BE31323E235996B6BCA23";
constexpr const char* kCliMacKey =
    "42B64456D38046923DAD8D9683C10281A56A946414012FDEB10DDDF13D3F820A";

// One request for 32 bytes yields 00 to 1f, the salts and IV of the command-line value. The
// byte-for-byte match below therefore needs encryptMessage to draw all 32 bytes in one call.
bool countingBytes(unsigned char* out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(i);
  return true;
}

bool failingSource(unsigned char*, std::size_t) { return false; }

// Reads two hex digits for each byte, so the text must have an even length.
Bytes fromHex(const char* hex) {
  Bytes out;
  for (std::size_t i = 0; hex[i] != '\0'; i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  return out;
}

Bytes unbase64(const std::string& text) {
  // EVP_DecodeBlock counts the zero bytes that padding stands for, so one or two are taken off
  // according to the trailing '=' signs.
  Bytes out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::string base64(const Bytes& bytes) {
  // Four characters for each started group of three bytes, which is the length EVP_EncodeBlock
  // writes.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                  static_cast<int>(bytes.size()));
  return out;
}

// A value with an authentic MAC under the password "v" around whatever header and ciphertext we
// choose, so that the checks behind the MAC can be reached.
std::string authentic(unsigned char version, unsigned char options, const Bytes& block) {
  Bytes value = {version, options};
  for (unsigned char i = 0; i < 32; ++i) value.push_back(i);  // the salts and IV above
  const Bytes key = fromHex(kCliEncryptionKey);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Bytes 18 to 33 of the value are the IV.
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), value.data() + 18);
  EVP_CIPHER_CTX_set_padding(ctx, 0);  // the block is written as given, padding bytes included
  Bytes cipher(block.size() + 16);
  int n = 0;
  int tail = 0;
  EVP_EncryptUpdate(ctx, cipher.data(), &n, block.data(), static_cast<int>(block.size()));
  EVP_EncryptFinal_ex(ctx, cipher.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  value.insert(value.end(), cipher.begin(), cipher.begin() + n + tail);
  const Bytes macKey = fromHex(kCliMacKey);
  unsigned char tag[32];
  unsigned int tagLength = 0;
  // The MAC covers the header, salts, IV and ciphertext and uses the command line's MAC key, so
  // decryptMessage accepts it and goes on to its later checks.
  HMAC(EVP_sha256(), macKey.data(), static_cast<int>(macKey.size()), value.data(), value.size(),
       tag, &tagLength);
  value.insert(value.end(), tag, tag + tagLength);
  return base64(value);
}

Bytes blockOf(const char* text, unsigned char fill) {
  // The text must fit in 16 bytes, and the rest is filled with the given byte, so a fill of 7
  // after 9 characters is correct PKCS#7 padding.
  Bytes block(16, fill);
  std::memcpy(block.data(), text, std::strlen(text));
  return block;
}

TEST(MessageEncryption, DecryptsAValueMadeByTheOpensslCommandLine) {
  EXPECT_EQ(decryptMessage(kCliValue, "v"), kCliMessage);
}

TEST(MessageEncryption, WritesTheSameBytesAsTheCommandLineForTheSameSaltsAndIv) {
  EXPECT_EQ(encryptMessage(kCliMessage, "v", &countingBytes), kCliValue);
}

TEST(MessageEncryption, LengthHeaderAndRoundTripFollowThePlaintextLength) {
  const std::string messages[] = {"",
                                  "nil",
                                  std::string(15, 'a'),
                                  std::string(16, 'b'),
                                  std::string(17, 'c'),
                                  std::string(48, 'd'),
                                  "Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x8C\x8D"};
  for (const std::string& message : messages) {
    SCOPED_TRACE(message);
    const std::optional<std::string> value = encryptMessage(message, "v");
    ASSERT_TRUE(value.has_value());
    // PKCS#7 always adds 1 to 16 bytes, so 16 characters take two blocks. For "nil" this is 66 +
    // 16 = 82 bytes, or 112 base64 characters.
    const std::size_t bytes = 66 + 16 * (message.size() / 16 + 1);
    EXPECT_EQ(value->size(), 4 * ((bytes + 2) / 3));
    EXPECT_EQ(value->find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    const Bytes decoded = unbase64(*value);
    ASSERT_EQ(decoded.size(), bytes);
    EXPECT_EQ(decoded[0], 3);
    EXPECT_EQ(decoded[1], 1);
    EXPECT_EQ(decryptMessage(*value, "v"), message);
  }
  // The two device id texts the library sends: 48 characters, or "nil" without a vendor id.
  const std::string longText = *encryptMessage(std::string(48, 'x'), "v");
  const std::string nilText = *encryptMessage("nil", "v");
  EXPECT_EQ(longText.size(), 176u);
  EXPECT_EQ(nilText.size(), 112u);
  EXPECT_EQ(longText.substr(174), "==");
  EXPECT_EQ(nilText.substr(110), "==");
}

TEST(MessageEncryption, EveryEncryptionDrawsFreshSaltsAndIv) {
  const Bytes a = unbase64(*encryptMessage(kCliMessage, "v"));
  const Bytes b = unbase64(*encryptMessage(kCliMessage, "v"));
  // Salts and IV (bytes 2 to 33) differ, and with them everything after.
  EXPECT_NE(Bytes(a.begin() + 2, a.begin() + 34), Bytes(b.begin() + 2, b.begin() + 34));
  // Different salts give different keys, so the ciphertext and the MAC change as well.
  EXPECT_NE(Bytes(a.begin() + 34, a.end()), Bytes(b.begin() + 34, b.end()));
}

TEST(MessageEncryption, GivesNothingWhenTheRandomSourceFails) {
  EXPECT_EQ(encryptMessage(kCliMessage, "v", &failingSource), std::nullopt);
}

TEST(MessageEncryption, RejectsAnyChangedByteAndAWrongPassword) {
  const Bytes original = unbase64(kCliValue);
  // version, options, encryption salt, HMAC salt, IV, first and last ciphertext byte, MAC
  const std::size_t offsets[] = {0, 1, 2, 10, 18, 34, original.size() - 33, original.size() - 1};
  // size() - 33 is the last ciphertext byte because the MAC takes the final 32. Every byte before
  // the MAC is covered by it, so each single flipped bit must be refused.
  for (const std::size_t offset : offsets) {
    SCOPED_TRACE(offset);
    Bytes changed = original;
    changed[offset] ^= 0x01;
    EXPECT_EQ(decryptMessage(base64(changed), "v"), std::nullopt);
  }
  // A wrong or empty password derives other keys, so the MAC check fails.
  EXPECT_EQ(decryptMessage(kCliValue, "w"), std::nullopt);
  EXPECT_EQ(decryptMessage(kCliValue, ""), std::nullopt);
}

TEST(MessageEncryption, RejectsTextThatIsNotStrictBase64OrTooShort) {
  const std::string value = kCliValue;
  const Bytes bytes = unbase64(value);
  // The last case is 81 bytes, one short of the 82 that a header, one block and a MAC need.
  const std::string cases[] = {
      "",
      "AwE",                                             // not whole quads
      value + "\n",                                      // a line break
      value.substr(0, 40) + " " + value.substr(41),      // a blank in place of a letter
      value.substr(0, 40) + "-" + value.substr(41),      // the URL alphabet
      value.substr(0, 40) + "=" + value.substr(41),      // padding inside
      value.substr(0, value.size() - 4),                 // cut short
      value + "AAAA",                                    // longer than its MAC covers
      base64(Bytes(bytes.begin(), bytes.begin() + 81)),  // shorter than one block and a MAC
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decryptMessage(text, "v"), std::nullopt);
  }
}

TEST(MessageEncryption, ChecksVersionOptionsAndPaddingBehindAnAuthenticMac) {
  const Bytes padded = blockOf("device-id", 7);  // 9 bytes and 7 bytes of PKCS#7 padding
  ASSERT_EQ(decryptMessage(authentic(3, 1, padded), "v"), "device-id");  // the crafting is sound
  // Each value from here on carries a valid MAC, so only the version, the options or the padding
  // can make it fail.
  EXPECT_EQ(decryptMessage(authentic(2, 1, padded), "v"), std::nullopt);
  EXPECT_EQ(decryptMessage(authentic(3, 0, padded), "v"), std::nullopt);
  // A fill of 0 or 17 cannot be a PKCS#7 pad length for a 16-byte block.
  EXPECT_EQ(decryptMessage(authentic(3, 1, blockOf("device-id", 0)), "v"), std::nullopt);
  EXPECT_EQ(decryptMessage(authentic(3, 1, blockOf("device-id", 17)), "v"), std::nullopt);
  Bytes mixed = padded;
  mixed[10] = 6;  // padding bytes that disagree
  EXPECT_EQ(decryptMessage(authentic(3, 1, mixed), "v"), std::nullopt);
}

// The platform's primitives with a random source that counts, as countingBytes does.
class CountingCryptography final : public platform::Cryptography {
 public:
  // Keeps a reference to the real implementation, which must outlive this object.
  explicit CountingCryptography(Cryptography& real) : real_(real) {}
  bool randomBytes(std::span<unsigned char> out) override {
    return countingBytes(out.data(), out.size());
  }
  bool pbkdf2HmacSha1(std::string_view password, std::span<const unsigned char> salt,
                      unsigned rounds, std::span<unsigned char> key) override {
    return real_.pbkdf2HmacSha1(password, salt, rounds, key);
  }
  bool aes256Cbc(Direction direction, std::span<const unsigned char> key,
                 std::span<const unsigned char> iv, std::span<const unsigned char> in,
                 std::vector<unsigned char>& out) override {
    return real_.aes256Cbc(direction, key, iv, in, out);
  }
  bool hmacSha256(std::span<const unsigned char> key, std::span<const unsigned char> data,
                  std::span<unsigned char, kHmacSha256Length> mac) override {
    return real_.hmacSha256(key, data, mac);
  }
  bool equalInConstantTime(std::span<const unsigned char> a,
                           std::span<const unsigned char> b) override {
    return real_.equalInConstantTime(a, b);
  }
  void wipe(std::span<unsigned char> bytes) override { real_.wipe(bytes); }

 private:
  Cryptography& real_;
};

TEST(MessageEncryption, TakesItsPrimitivesAndRandomBytesFromThePlatform) {
  // counting is declared before scope, so it outlives the override that points at it.
  CountingCryptography counting(platform::Platform::cryptography());
  platform::Platform::ScopedOverride scope({.cryptography = &counting});
  // No random source is passed here, so the match shows that encryptMessage took its bytes from
  // the overridden platform.
  EXPECT_EQ(encryptMessage(kCliMessage, "v"), kCliValue);
  EXPECT_EQ(decryptMessage(kCliValue, "v"), kCliMessage);
}

}  // namespace
}  // namespace vexora
