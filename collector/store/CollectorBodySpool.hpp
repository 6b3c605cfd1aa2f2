#pragma once
#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace vexora::collector {

// Bytes kept until they are whole (a request's body, a batch's records): in memory up to a small
// size, past it in an unnamed temporary file, so a large backlog costs disk rather than memory.
class CollectorBodySpool {
 public:
  // Bodies up to `memoryBytes` stay in memory; larger ones go to a file in `folder` (empty: the
  // system's temporary folder).
  CollectorBodySpool(std::size_t memoryBytes, std::string folder);
  ~CollectorBodySpool();
  CollectorBodySpool(const CollectorBodySpool&) = delete;
  CollectorBodySpool& operator=(const CollectorBodySpool&) = delete;

  // Throws std::system_error when the temporary file cannot be made or written.
  void append(std::string_view bytes);
  std::size_t size() const { return size_; }
  // The whole body from its start; valid until the next append(), clear() or the spool's end.
  std::istream& read();
  // Empties it for the next request, dropping the file.
  void clear();

 private:
  class FileReader;

  void spill();

  const std::size_t memoryBytes_;
  const std::string folder_;
  std::string memory_;
  int fd_ = -1;
  std::size_t size_ = 0;
  std::unique_ptr<FileReader> reader_;
  std::unique_ptr<std::istream> stream_;
};

}  // namespace vexora::collector
