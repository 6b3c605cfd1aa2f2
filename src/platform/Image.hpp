#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace vexora::platform {

// A bitmap in memory: width x height pixels of four bytes each (red, green, blue, alpha), rows
// from the top. A plain value, safe to use from any thread.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  // JPEG data of the image at `quality` (0 to 1, clamped), alpha dropped; nullopt when the image
  // is empty or its pixel buffer does not match its size.
  std::optional<std::vector<std::uint8_t>> jpegData(double quality) const;
};

}  // namespace vexora::platform
