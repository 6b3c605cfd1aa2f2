/*
 * Keeps a body in a string while holdInMemory can grow it within memoryBytes_ and the budget, and
 * otherwise moves it into an unnamed temporary file, to which every later append() writes at size_
 * with pwrite. The move is one-way: once fd_ is open, bytes go to the file until clear(). read()
 * hands out a stream over whichever store holds the bytes. clear() closes the file, frees the
 * string's capacity and gives reserved_ back to the budget.
 */
#include "store/CollectorBodySpool.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <boost/interprocess/streams/bufferstream.hpp>
#include <cerrno>
#include <filesystem>
#include <streambuf>
#include <system_error>
#include <utility>

#include "store/CollectorMemoryBudget.hpp"

namespace vexora::collector {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

int openTemporary(const std::string& folder) {
  // An unnamed file vanishes with its descriptor, also when the process is killed.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Where O_TMPFILE fails, a named file is made and unlinked at once, so it too ends with its
  // descriptor; only a failure of this second way throws.
  if (fd >= 0) return fd;
  std::string pattern = folder + "/vexora-body-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) fail("cannot make a temporary file for a request body");
  ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

// Reads the spooled file from its start in blocks.
class CollectorBodySpool::FileReader : public std::streambuf {
 public:
  explicit FileReader(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t got;
    do {
      // pread at the reader's own offset_ leaves the descriptor's position alone, so each
      // FileReader starts at 0 whatever earlier readers or appends did.
      got = ::pread(fd_, buffer_, sizeof buffer_, offset_);
    } while (got < 0 && errno == EINTR);
    if (got < 0) fail("cannot read a spooled request body");
    // A read of zero bytes is the end of the file, the spooled size.
    if (got == 0) return traits_type::eof();
    offset_ += got;
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  off_t offset_ = 0;
  char buffer_[64 * 1024];
};

CollectorBodySpool::CollectorBodySpool(std::size_t memoryBytes, std::string folder,
                                       CollectorMemoryBudget* budget)
    : memoryBytes_(memoryBytes), folder_(std::move(folder)), budget_(budget) {}

CollectorBodySpool::~CollectorBodySpool() { clear(); }

void CollectorBodySpool::spill() {
  fd_ = openTemporary(folder_.empty() ? std::filesystem::temp_directory_path().string() : folder_);
  // With fd_ set, append() now writes the held bytes to the file from offset 0, which is why size_
  // is zeroed first; the budget gets reserved_ back only after they are out.
  const std::string held = std::exchange(memory_, std::string());
  size_ = 0;
  append(held);
  if (budget_) budget_->give(reserved_);
  reserved_ = 0;
}

// Grows the memory by the string's own doubling, each step taken from the budget first, so what
// the budget counts is what the heap holds.
bool CollectorBodySpool::holdInMemory(std::size_t bytes) {
  if (bytes > memoryBytes_) return false;
  if (bytes <= reserved_) return true;
  // Example with memoryBytes_ of 4 MiB: reserved_ 0 and 100 bytes wanted gives 100; 150 wanted
  // next gives max(150, 200) = 200, so the budget is asked for 100 more. A request over
  // memoryBytes_ already returned false.
  const std::size_t grown = std::min(memoryBytes_, std::max(bytes, 2 * reserved_));
  if (budget_ && !budget_->take(grown - reserved_)) return false;
  memory_.reserve(grown);
  reserved_ = grown;
  return true;
}

void CollectorBodySpool::append(std::string_view bytes) {
  // Only the append that first overflows the memory spills; it then falls through to the file loop
  // below with its own bytes.
  if (fd_ < 0 && !holdInMemory(memory_.size() + bytes.size())) spill();
  if (fd_ < 0) {
    memory_.append(bytes);
    size_ += bytes.size();
    return;
  }
  while (!bytes.empty()) {
    // pwrite may write fewer bytes than asked; the loop goes on with the rest, retries after
    // EINTR, and throws on an error or a write of nothing.
    const ssize_t put = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) fail("cannot write a request body to its temporary file");
    size_ += static_cast<std::size_t>(put);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::istream& CollectorBodySpool::read() {
  // The old stream goes before a new reader replaces the old one, so no stream outlives the buffer
  // it reads.
  stream_.reset();
  if (fd_ < 0) {
    // Reads the held bytes in place: a copy would double a body's memory while it is parsed.
    stream_ = std::make_unique<boost::interprocess::ibufferstream>(memory_.data(), memory_.size());
  } else {
    reader_ = std::make_unique<FileReader>(fd_);
    stream_ = std::make_unique<std::istream>(reader_.get());
  }
  return *stream_;
}

void CollectorBodySpool::clear() {
  // The streams go first: they refer to memory_ or to the reader's descriptor.
  stream_.reset();
  reader_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  memory_.clear();
  memory_.shrink_to_fit();
  if (budget_) budget_->give(reserved_);
  reserved_ = 0;
  size_ = 0;
}

}  // namespace vexora::collector
