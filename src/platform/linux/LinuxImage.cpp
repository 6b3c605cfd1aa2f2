/*
 * Encodes an Image's RGBA pixels as JPEG with libjpeg. jpegData validates dimensions and buffer
 * size, maps quality from 0–1 to a percent, and calls compress. compress writes into a malloc'd
 * memory buffer and turns libjpeg's fatal errors into a false return via setjmp/longjmp. jpegData
 * copies that buffer into a vector and frees it on every path.
 */
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "platform/Image.hpp"

namespace vexora::platform {

namespace {

constexpr int kMaxJpegSide = 65500;  // the format's limit

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg's default error handler ends the process; leave the compression instead.
[[noreturn]] void leaveOnError(j_common_ptr info) {
  // Jumps back to the setjmp in compress. The cast works because base is ErrorManager's first
  // member, and info->err points at it.
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Drops libjpeg's warning and trace messages instead of printing them.
void keepQuiet(j_common_ptr) {}

// Free of objects with destructors, since an error leaves it by longjmp.
bool compress(const std::uint8_t* pixels, int width, int height, int quality, unsigned char** out,
              unsigned long* size) {
  jpeg_compress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = leaveOnError;
  errors.base.output_message = keepQuiet;
  // On an error, out may already hold a buffer from jpeg_mem_dest, which jpegData frees.
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  // Four bytes per pixel in R, G, B, A order. The alpha byte is read but not stored in the JPEG.
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  while (info.next_scanline < info.image_height) {
    // libjpeg takes non-const row pointers, though it only reads the rows.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Image::jpegData(double quality) const {
  if (width <= 0 || height <= 0 || width > kMaxJpegSide || height > kMaxJpegSide)
    return std::nullopt;
  // For example, a 2×3 image needs exactly 24 bytes. Any other size is refused before encoding.
  if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return std::nullopt;
  }
  if (!(quality >= 0)) quality = 0;  // also NaN
  if (quality > 1) quality = 1;
  // For example, 0.85 becomes 85.5 and rounds down to 85, while 1 becomes 100.
  const int percent = static_cast<int>(quality * 100 + 0.5);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The buffer is freed even on failure, since jpeg_mem_dest may already have allocated it.
  if (!compress(rgba.data(), width, height, percent, &buffer, &size) || !buffer) {
    std::free(buffer);
    return std::nullopt;
  }
  std::vector<std::uint8_t> data(buffer, buffer + size);
  std::free(buffer);
  return data;
}

}  // namespace vexora::platform
