#include "store/CollectorRandom.hpp"

#include <openssl/rand.h>

#include <stdexcept>

namespace vexora::collector {

std::string CollectorRandom::text(std::size_t length, std::string_view alphabet) {
  // Bytes at or above the largest multiple of the alphabet size are redrawn, so no letter is
  // more likely than another.
  const unsigned limit = 256u - 256u % static_cast<unsigned>(alphabet.size());
  std::string out;
  unsigned char buffer[64];
  while (out.size() < length) {
    if (RAND_bytes(buffer, sizeof buffer) != 1) {
      throw std::runtime_error("the secure random source failed");
    }
    for (const unsigned char b : buffer) {
      if (b < limit && out.size() < length) out.push_back(alphabet[b % alphabet.size()]);
    }
  }
  return out;
}

std::string CollectorRandom::appKey() {
  return text(1, "abcdefghijklmnopqrstuvwxyz") + text(19, "abcdefghijklmnopqrstuvwxyz0123456789");
}

std::string CollectorRandom::userId() { return text(32, "0123456789abcdef"); }

}  // namespace vexora::collector
