#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexora {

// Fills `length` bytes; false when the source cannot deliver them.
using RandomSource = bool (*)(unsigned char* out, std::size_t length);

// The system's cryptographically secure random source.
bool secureRandomBytes(unsigned char* out, std::size_t length);

// Encrypts `message` under the password `encryptionKey` into the password format version 3
// (two salts, IV, AES-256-CBC ciphertext, HMAC-SHA256), as standard base64 on one line.
// Nothing when the random source fails: without fresh salts there is no safe value to give.
// Thread-safe.
std::optional<std::string> encryptMessage(std::string_view message, std::string_view encryptionKey);
std::optional<std::string> encryptMessage(std::string_view message, std::string_view encryptionKey,
                                          RandomSource random);

// The inverse: the MAC is verified (in constant time) before anything is decrypted. Nothing for a
// value that is not strict base64, is too short, has another version or options byte, fails the
// MAC or has bad padding. Thread-safe.
std::optional<std::string> decryptMessage(std::string_view encryptedMessage,
                                          std::string_view encryptionKey);

}  // namespace vexora
