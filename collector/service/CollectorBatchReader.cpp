#include "service/CollectorBatchReader.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/CollectorPayload.hpp"

#include "core/VX_Application.hpp"
#include "core/VX_Batch.hpp"
#include "core/VX_Device.hpp"
#include "core/VX_SimpleEvent.hpp"
#include "core/VX_Time.hpp"
#include "core/VX_User.hpp"

namespace vexora::collector {
namespace {

using nlohmann::json;
using Digest = CollectorRecord::Digest;

constexpr std::array<std::string_view, 7> kContextNames = {
    VX_Time::kTIME,     VX_User::kUSER,      VX_Application::kAPPLICATION,
    VX_Device::kDEVICE, VX_Batch::kCAMPAIGN, VX_Batch::kMISC,
    VX_Batch::kWINDOWS};
// The order in which a missing member is named.
constexpr std::array<std::string_view, 10> kRequired = {
    VX_Time::kTIME,      VX_User::kUSER,  VX_Application::kAPPLICATION, VX_Device::kDEVICE,
    VX_Batch::kCAMPAIGN, VX_Batch::kMISC, VX_Batch::kSESSIONS,          VX_SimpleEvent::kEVENTS,
    VX_Batch::kWINDOWS,  VX_Batch::kFLOWS};

bool isList(std::string_view member) {
  return member == VX_SimpleEvent::kEVENTS || member == VX_Batch::kSESSIONS ||
         member == VX_Batch::kFLOWS;
}

// SHA-256 as fetched once for the process. Named by EVP_sha256(), OpenSSL looks it up again under
// a lock at every init, which took a sixth of a batch's parse: two digests a record.
const EVP_MD* sha256Method() {
  static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return method;
}

// Incremental SHA-256.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!ctx_ || sha256Method() == nullptr ||
        EVP_DigestInit_ex2(ctx_.get(), sha256Method(), nullptr) != 1) {
      throw std::runtime_error("SHA-256 is not available");
    }
  }
  Sha256& add(const void* data, std::size_t length) {
    EVP_DigestUpdate(ctx_.get(), data, length);
    return *this;
  }
  Sha256& add(std::string_view text) { return add(text.data(), text.size()); }
  Digest finish() {
    Digest out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_.get(), out.data(), &length);
    EVP_DigestInit_ex2(ctx_.get(), sha256Method(), nullptr);  // ready for the next value
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

// Builds one context member's value from SAX events, counting the texts it holds;
// with `discard` it only follows the nesting, for members nobody reads.
class ValueBuilder {
 public:
  void begin(bool discard) {
    discard_ = discard;
    root_ = json();
    stack_.clear();
    bytes_ = 0;
    open_ = 0;
  }
  // Each returns false when the value grew past the bound.
  bool scalar(json value, std::size_t bytes) {
    if (!discard_) place(std::move(value));
    return count(bytes);
  }
  bool open(bool object) {
    ++open_;
    if (!discard_) stack_.push_back(place(object ? json::object() : json::array()));
    return count(8);
  }
  void close() {
    --open_;
    if (!discard_) stack_.pop_back();
  }
  bool key(std::string& name) {
    key_ = std::move(name);
    return count(key_.size());
  }
  bool done() const { return open_ == 0; }
  json take() { return std::move(root_); }

 private:
  json* place(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool count(std::size_t bytes) {
    bytes_ += bytes + 8;
    return discard_ || bytes_ <= CollectorBatchReader::kMaxValueBytes;
  }

  bool discard_ = false;
  json root_;
  std::vector<json*> stack_;
  std::string key_;
  std::size_t bytes_ = 0;
  int open_ = 0;
};

// Appends `text` as the collector's canonical JSON text writes it: printable ASCII as it is, the
// rest through the serializer, which escapes and replaces invalid UTF-8.
void appendQuoted(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      out += CollectorPayload::canonical(json(text));
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

template <typename Number>
void appendNumber(std::string& out, Number value) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(digits, end);
}

// Builds a record's canonical text straight from SAX events, as the canonical dump of its JSON
// tree would be (members sorted by name, a repeated member's last value kept), without building
// the tree. Only the record's own members are kept as values, and a nested value only by its
// shape, for the checks. Counts the texts it holds as ValueBuilder does.
class RecordBuilder {
 public:
  void begin() {
    depth_ = 0;
    bytes_ = 0;
    shape_ = json::object();
    text_.clear();
  }
  // Each returns false when the record grew past the bound.
  template <typename Value>
  bool scalar(std::string_view canonical, Value&& value, std::size_t bytes) {
    if (depth_ == 1) {
      shape_[frames_[0].key] = std::forward<Value>(value);
    } else if (depth_ == 2 && !frames_[1].object) {
      shape_[frames_[0].key].push_back(nullptr);
    }
    slot() += canonical;
    return count(bytes);
  }
  bool open(bool object) {
    if (depth_ == 1) {
      shape_[frames_[0].key] = object ? json::object() : json::array();
    } else if (depth_ == 2 && !frames_[1].object) {
      shape_[frames_[0].key].push_back(object ? json::object() : json(nullptr));
    }
    if (frames_.size() == depth_) frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.object = object;
    frame.sorted = true;
    frame.used = 0;
    frame.text.clear();
    return count(8);
  }
  void close() {
    Frame& frame = frames_[--depth_];
    std::string& out = depth_ == 0 ? text_ : slot();
    if (!frame.object) {
      out += '[';
      out += frame.text;
      out += ']';
      return;
    }
    const auto first = frame.members.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(frame.used);
    if (!frame.sorted) {
      std::sort(first, last, [](const Member& a, const Member& b) { return a.key < b.key; });
    }
    out += '{';
    for (auto it = first; it != last; ++it) {
      if (it != first) out += ',';
      appendQuoted(out, it->key);
      out += ':';
      out += it->text;
    }
    out += '}';
    if (depth_ == 0) {
      params_.clear();
      for (auto it = first; it != last; ++it) {
        if (it->key == VX_SimpleEvent::kPARAMS) params_ = it->text;
      }
    }
  }
  bool key(std::string& name) {
    std::swap(frames_[depth_ - 1].key, name);
    return count(frames_[depth_ - 1].key.size());
  }
  bool done() const { return depth_ == 0; }
  const json& shape() const { return shape_; }
  const std::string& text() const { return text_; }
  // The canonical text of the record's "params" member; empty without one.
  const std::string& params() const { return params_; }

 private:
  struct Member {
    std::string key;
    std::string text;
  };
  struct Frame {
    bool object = false;
    // The members came in order so far, as a canonical sender writes them: none repeated.
    bool sorted = true;
    std::string key;  // of the next member
    std::vector<Member> members;
    std::size_t used = 0;
    std::string text;  // of an array: its elements so far
  };

  // Where the next value's canonical text goes.
  std::string& slot() {
    Frame& frame = frames_[depth_ - 1];
    if (!frame.object) {
      if (!frame.text.empty()) frame.text += ',';
      return frame.text;
    }
    if (frame.sorted && frame.used > 0 && !(frame.members[frame.used - 1].key < frame.key)) {
      frame.sorted = false;
    }
    const auto last = frame.members.begin() + static_cast<std::ptrdiff_t>(frame.used);
    for (auto it = frame.members.begin(); !frame.sorted && it != last; ++it) {
      if (it->key == frame.key) {
        it->text.clear();
        return it->text;
      }
    }
    if (frame.used == frame.members.size()) frame.members.emplace_back();
    Member& member = frame.members[frame.used++];
    std::swap(member.key, frame.key);
    member.text.clear();
    return member.text;
  }
  bool count(std::size_t bytes) {
    bytes_ += bytes + 8;
    return bytes_ <= CollectorBatchReader::kMaxValueBytes;
  }

  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::size_t bytes_ = 0;
  json shape_;
  std::string text_;
  std::string params_;
};

// The SAX handler: the top-level object, its lists, and one value at a time under construction.
class BatchHandler {
 public:
  BatchHandler(CollectorBatch& batch, std::size_t maxRecords)
      : batch_(batch), maxRecords_(maxRecords) {}

  const CollectorError& error() const { return error_; }

  bool null() { return inRecord() ? recordScalar("null", nullptr, 0) : scalar(nullptr, 0); }
  bool boolean(bool value) {
    if (inRecord()) return recordScalar(value ? "true" : "false", value, 0);
    return scalar(value, 0);
  }
  bool number_integer(json::number_integer_t value) { return number(value); }
  bool number_unsigned(json::number_unsigned_t value) { return number(value); }
  bool number_float(json::number_float_t value, const std::string&) {
    if (inRecord()) return recordScalar(CollectorPayload::canonical(value), value, 0);
    return scalar(value, 0);
  }
  bool string(json::string_t& value) {
    const std::size_t bytes = value.size();
    if (inRecord()) {
      scratch_.clear();
      appendQuoted(scratch_, value);
      return recordScalar(scratch_, std::move(value), bytes);
    }
    return scalar(std::move(value), bytes);
  }
  bool binary(json::binary_t&) { return fail(400, "body is not JSON"); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    if (inRecord()) return record_builder_.key(name) || tooLarge();
    if (building_) return builder_.key(name) || tooLarge();
    // Only the top-level object has keys outside a value under construction.
    if (seen_.count(name) != 0) return fail(400, "repeated member: " + name);
    seen_.insert(name);
    member_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    if (!failed_) fail(400, "body is not JSON");
    return false;
  }

  // After the parser accepted the whole body, which was then an object: every other top-level
  // value fails as it starts, and every false return above has set the error.
  bool finish();

 private:
  enum class List { none, events, sessions, flows };

  bool fail(int status, std::string reason) {
    failed_ = true;
    error_ = {status, std::move(reason)};
    return false;
  }
  bool tooLarge() { return fail(413, "value too large: " + where()); }
  std::string where() const {
    if (list_ == List::none) return member_;
    return member_ + "[" + std::to_string(index_) + "]";
  }
  bool wrongType(const char* kind) {
    return fail(400, "wrong type: " + where() + " must be " + kind);
  }

  bool scalar(json value, std::size_t bytes);
  // A value is being built and it is a record of a list.
  bool inRecord() const { return building_ && list_ != List::none; }
  template <typename Value>
  bool recordScalar(std::string_view canonical, Value&& value, std::size_t bytes) {
    return record_builder_.scalar(canonical, std::forward<Value>(value), bytes) || tooLarge();
  }
  template <typename Number>
  bool number(Number value) {
    if (!inRecord()) return scalar(value, 0);
    scratch_.clear();
    appendNumber(scratch_, value);
    return recordScalar(scratch_, value, 0);
  }
  bool open(bool object);
  bool close();
  // A value under construction is complete.
  bool built();
  bool addRecord();
  // Counts one more record against the bound.
  bool counted() {
    if (++records_ <= maxRecords_) return true;
    return fail(413, "too many records: a batch holds at most " + std::to_string(maxRecords_));
  }
  void startValue(bool discard) {
    builder_.begin(discard);
    building_ = true;
  }

  CollectorBatch& batch_;
  const std::size_t maxRecords_;
  std::size_t records_ = 0;
  CollectorError error_;
  bool failed_ = false;
  int depth_ = 0;
  std::string member_;
  std::set<std::string, std::less<>> seen_;
  List list_ = List::none;
  std::size_t index_ = 0;
  bool building_ = false;
  ValueBuilder builder_;
  RecordBuilder record_builder_;
  std::string scratch_;
  json context_ = json::object();

  CollectorRecord record_;
  Sha256 sha_;
  Sha256 lists_[3];  // events, sessions, flows: what each list held, in order
  // Equal records of this batch are told apart by their place among each other; a collision of
  // these short keys only numbers two different records together, whose identities still differ.
  std::unordered_map<std::uint64_t, std::uint32_t> occurrences_;
};

bool BatchHandler::scalar(json value, std::size_t bytes) {
  if (building_) {
    if (!builder_.scalar(std::move(value), bytes)) return tooLarge();
    return builder_.done() ? built() : true;
  }
  if (depth_ == 0) return fail(400, "body is not a JSON object");
  if (list_ == List::flows) {
    if (!value.is_string()) return wrongType("a text");
    if (!counted()) return false;
    record_.kind = CollectorRecord::Kind::step;
    record_.name = value.get<std::string>();
    lists_[2].add(record_.name).add("\n", 1);
    batch_.steps.append(record_);
    ++index_;
    return true;
  }
  if (list_ != List::none) return wrongType("an object");
  // A scalar member of the top-level object.
  if (isList(member_)) return wrongType("a list");
  for (std::string_view name : kContextNames) {
    CollectorError error;
    if (member_ == name && !CollectorPayload::checkContextMember(value, name, error)) {
      return fail(error.status, error.reason);
    }
  }
  return true;
}

bool BatchHandler::open(bool object) {
  if (++depth_ > CollectorPayload::kMaxDepth) return fail(400, "body nested too deeply");
  if (inRecord()) return record_builder_.open(object) || tooLarge();
  if (building_) return builder_.open(object) || tooLarge();
  if (depth_ == 1) {
    if (!object) return fail(400, "body is not a JSON object");
    return true;
  }
  if (list_ == List::flows) return wrongType("a text");
  if (list_ != List::none) {
    if (!object) return wrongType("an object");
    if (!counted()) return false;
    record_builder_.begin();
    building_ = true;
    return record_builder_.open(true) || tooLarge();
  }
  // A member of the top-level object.
  if (isList(member_)) {
    if (object) return wrongType("a list");
    list_ = member_ == VX_SimpleEvent::kEVENTS ? List::events
            : member_ == VX_Batch::kSESSIONS   ? List::sessions
                                               : List::flows;
    index_ = 0;
    return true;
  }
  bool known = false;
  for (std::string_view name : kContextNames) known = known || member_ == name;
  startValue(!known);
  return builder_.open(object) || tooLarge();
}

bool BatchHandler::close() {
  --depth_;
  if (inRecord()) {
    record_builder_.close();
    return record_builder_.done() ? built() : true;
  }
  if (building_) {
    builder_.close();
    return builder_.done() ? built() : true;
  }
  if (list_ != List::none) list_ = List::none;  // the end of a list
  return true;
}

bool BatchHandler::built() {
  building_ = false;
  if (list_ != List::none) {
    const bool ok = addRecord();
    ++index_;
    return ok;
  }
  json value = builder_.take();
  if (value.is_null()) return true;  // a member nobody reads
  CollectorError error;
  if (!CollectorPayload::checkContextMember(value, member_, error)) {
    return fail(error.status, error.reason);
  }
  context_[member_] = std::move(value);
  return true;
}

bool BatchHandler::addRecord() {
  const json& value = record_builder_.shape();
  const bool isEvent = list_ == List::events;
  CollectorError error;
  if (isEvent ? !CollectorPayload::checkEvent(value, index_, error)
              : !CollectorPayload::checkSession(value, index_, error)) {
    return fail(error.status, error.reason);
  }
  // One canonical text per record: its content digest identifies it, numbered among its equals.
  const std::string& canonical = record_builder_.text();
  const Digest content = sha_.add(isEvent ? "event\n" : "session\n").add(canonical).finish();
  lists_[isEvent ? 0 : 1].add(content.data(), content.size());
  std::uint64_t shortKey = 0;
  std::memcpy(&shortKey, content.data(), sizeof shortKey);
  const std::uint32_t occurrence = occurrences_[shortKey]++;
  record_.identity =
      sha_.add(content.data(), content.size()).add(&occurrence, sizeof occurrence).finish();

  record_.kind = isEvent ? CollectorRecord::Kind::event : CollectorRecord::Kind::session;
  record_.date = value.at(VX_SimpleEvent::kDATE).get<std::string>();
  record_.time = value.at(VX_SimpleEvent::kTIME).get<std::string>();
  record_.duration = value.at(VX_SimpleEvent::kDURATION).get<std::string>();
  if (isEvent) {
    record_.name = value.at(VX_SimpleEvent::kNAME).get<std::string>();
    record_.count = value.at(VX_Batch::kEVENT_COUNT).get<std::int64_t>();
    record_.params = record_builder_.params();
    record_.repeatable = false;
  } else {
    record_.name.clear();
    record_.params.clear();
    record_.count = 0;
    // Two visits cannot start in the same second unless the first lasted under a second.
    long seconds = 0;
    const char* end = record_.duration.data() + record_.duration.size();
    const auto parsed = std::from_chars(record_.duration.data(), end, seconds);
    record_.repeatable = parsed.ec != std::errc() || parsed.ptr != end || seconds < 1;
  }
  batch_.records.append(record_);
  return true;
}

bool BatchHandler::finish() {
  for (std::string_view name : kRequired) {
    if (seen_.count(name) == 0) return fail(400, "missing member: " + std::string(name));
  }
  batch_.context = CollectorPayload::canonical(context_);
  sha_.add(batch_.context);
  for (Sha256& list : lists_) {
    const Digest d = list.finish();
    sha_.add(d.data(), d.size());
  }
  batch_.identity = sha_.finish();
  return true;
}

}  // namespace

std::optional<CollectorBatch> CollectorBatchReader::read(std::istream& body, CollectorError& error,
                                                         const Options& options) {
  CollectorBatch batch(options.spoolFolder);
  BatchHandler handler(batch, options.maxRecords);
  if (!json::sax_parse(body, &handler) || !handler.finish()) {
    error = handler.error();
    return std::nullopt;
  }
  return batch;
}

std::optional<CollectorBatch> CollectorBatchReader::read(std::istream& body,
                                                         CollectorError& error) {
  return read(body, error, Options());
}

}  // namespace vexora::collector
