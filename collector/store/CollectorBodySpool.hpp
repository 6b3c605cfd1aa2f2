#pragma once
#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace vexora::collector {

class CollectorMemoryBudget;

// Bytes kept until they are whole (a request's body, a batch's records): in memory up to a small
// size, past it in an unnamed temporary file, so a large backlog costs disk rather than memory.
class CollectorBodySpool {
 public:
  // Bodies up to `memoryBytes` stay in memory; larger ones go to a file in `folder` (empty: the
  // system's temporary folder). With a `budget`, the memory held is taken from it, and a body
  // that finds it spent goes to the file too; the budget must outlive the spool.
  CollectorBodySpool(std::size_t memoryBytes, std::string folder,
                     CollectorMemoryBudget* budget = nullptr);
  ~CollectorBodySpool();
  CollectorBodySpool(const CollectorBodySpool&) = delete;
  CollectorBodySpool& operator=(const CollectorBodySpool&) = delete;

  // Throws std::system_error when the temporary file cannot be made or written.
  void append(std::string_view bytes);
  std::size_t size() const { return size_; }
  // The whole body from its start; valid until the next append(), clear() or the spool's end.
  std::istream& read();
  // Empties it for the next request, dropping the file and giving its memory back.
  void clear();

 private:
  class FileReader;

  void spill();
  bool holdInMemory(std::size_t bytes);

  const std::size_t memoryBytes_;
  const std::string folder_;
  CollectorMemoryBudget* const budget_;
  std::string memory_;
  std::size_t reserved_ = 0;  // memory_'s capacity, as taken from the budget
  int fd_ = -1;
  std::size_t size_ = 0;
  std::unique_ptr<FileReader> reader_;
  std::unique_ptr<std::istream> stream_;
};

}  // namespace vexora::collector
