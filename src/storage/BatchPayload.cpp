#include "storage/BatchPayload.hpp"

#include <chrono>

#include "core/NumberText.hpp"
#include "core/PrettyJsonWriter.hpp"
#include "core/VX_Application.hpp"
#include "core/VX_Batch.hpp"
#include "core/VX_Device.hpp"
#include "core/VX_SimpleEvent.hpp"
#include "core/VX_Time.hpp"
#include "core/VX_User.hpp"
#include "platform/Console.hpp"
#include "platform/Platform.hpp"
#include "storage/UserFlow.hpp"
#include "storage/VXOfflEvents.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "storage/VXSessions.hpp"

namespace vexora {

using platform::FetchRequest;
using platform::ManagedObjectID;
using platform::StoreRow;
using platform::StoreSnapshot;

namespace {

// A record's place in the upload: its members one indent in from the list that
// holds it.
constexpr unsigned kRecordIndent = 4;
constexpr unsigned kMemberIndent = 6;
// Console lines show this much of a body; a batch of a long time offline runs
// to hundreds of MB.
constexpr std::size_t kDescribedBytes = 64 * 1024;

void print(const std::string &line) { platform::Platform::console().printLine(line); }

// Writes one JSON list, one element per row; restores the text and leaves an
// empty list when the read fails.
class ListWriter {
 public:
  explicit ListWriter(std::string &out) : out_(out), mark_(out.size()) { out_ += '['; }
  PrettyJsonWriter &next() {
    if (count_++) out_ += ',';
    writer_.newline(kRecordIndent);
    return writer_;
  }
  void close() {
    if (count_) writer_.newline(2);
    out_ += ']';
  }
  void fail() {
    out_.resize(mark_);
    out_ += "[]";
    count_ = 0;
  }
  std::size_t count() const { return count_; }

 private:
  std::string &out_;
  std::size_t mark_;
  PrettyJsonWriter writer_{out_};
  std::size_t count_ = 0;
};

void member(std::string &out, std::string_view name, unsigned indent) {
  PrettyJsonWriter(out).newline(indent);
  out += '"';
  out += name;
  out += "\": ";
}

std::string_view orEmpty(std::optional<std::string_view> text) {
  return text.value_or(std::string_view());
}

FetchRequest requestFor(std::string_view entity, const std::vector<std::int64_t> &keys) {
  FetchRequest request{std::string(entity)};
  request.includesPendingChanges = false;
  request.objectIDs.emplace();
  request.objectIDs->reserve(keys.size());
  for (std::int64_t key : keys)
    request.objectIDs->push_back(ManagedObjectID{request.entityName, key});
  return request;
}

// Writes one list from every row of the entity; `write` writes a row's element
// and says whether it is carried. The keys of the rows carried, or nullopt (an
// empty list written) when the read fails.
template <typename Write>
std::optional<std::vector<std::int64_t>> readList(StoreSnapshot &snapshot, std::string_view entity,
                                                  const std::vector<std::string_view> &columns,
                                                  std::string &out, Write &&write) {
  std::vector<std::int64_t> keys;
  ListWriter list(out);
  const auto error = snapshot.read(entity, columns, [&](const StoreRow &row) {
    if (write(row, list)) keys.push_back(row.primaryKey());
  });
  if (error) {
    list.fail();
    return std::nullopt;
  }
  list.close();
  return keys;
}

}  // namespace

bool BatchPayload::read() {
  auto snapshot = VXOfflineStorage::snapshot();
  // Each read leaves a list, empty when it fails.
  const auto readOrFail = [&](bool (BatchPayload::*read)(StoreSnapshot &), std::string &out,
                              const char *line) {
    if (snapshot && (this->*read)(*snapshot)) return;
    if (!snapshot) out += "[]";
    print(line);
  };
  body_ = ",";
  member(body_, VX_SimpleEvent::kEVENTS, 2);
  readOrFail(&BatchPayload::readEvents, body_, "Failed 1001");
  readOrFail(&BatchPayload::readSessions, sessionsText_, "Failed");
  body_ += ',';
  member(body_, VX_Batch::kFLOWS, 2);
  readOrFail(&BatchPayload::readFlows, body_, "Failed");
  const auto carried = [](const std::optional<FetchRequest> &request) {
    return request && !request->objectIDs->empty();
  };
  return carried(events_) || carried(sessions_) || carried(flows_);
}

bool BatchPayload::readEvents(StoreSnapshot &snapshot) {
  static const std::vector<std::string_view> kColumns = {
      VXOfflEvents::vx_countAttribute.name,     VXOfflEvents::vx_cDateAttribute.name,
      VXOfflEvents::vx_cDurationAttribute.name, VXOfflEvents::vx_cNameAttribute.name,
      VXOfflEvents::vx_cParamAttribute.name,    VXOfflEvents::vx_cTimeAttribute.name,
  };
  enum { count, date, duration, name, params, time };
  const auto keys = readList(
      snapshot, VXOfflEvents::entityName, kColumns, body_,
      [&](const StoreRow &row, ListWriter &list) {
        PrettyJsonWriter &out = list.next();
        // Members in key order, as the batch dictionary had them.
        body_ += '{';
        member(body_, VX_Batch::kEVENT_COUNT, kMemberIndent);
        const auto countText = row.text(count);
        // A count that is not a whole number goes out as the first one, like a
        // missing count.
        out.integer(countText ? NumberText::wholeNumber(*countText).value_or(1) : 1);
        body_ += ',';
        member(body_, VX_SimpleEvent::kDATE, kMemberIndent);
        out.string(orEmpty(row.text(date)));
        body_ += ',';
        member(body_, VX_SimpleEvent::kDURATION, kMemberIndent);
        out.string(orEmpty(row.text(duration)));
        body_ += ',';
        member(body_, VX_SimpleEvent::kNAME, kMemberIndent);
        out.string(orEmpty(row.text(name)));
        body_ += ',';
        member(body_, VX_SimpleEvent::kPARAMS, kMemberIndent);
        if (const auto archived = row.archived(params)) {
          out.archivedList(*archived, kMemberIndent);
        } else {
          body_ += "[]";
        }
        body_ += ',';
        member(body_, VX_SimpleEvent::kTIME, kMemberIndent);
        out.string(orEmpty(row.text(time)));
        out.newline(kRecordIndent);
        body_ += '}';
        return true;
      });
  if (!keys) return false;
  events_ = requestFor(VXOfflEvents::entityName, *keys);
  return true;
}

bool BatchPayload::readSessions(StoreSnapshot &snapshot) {
  static const std::vector<std::string_view> kColumns = {VXSessions::start_dateAttribute.name,
                                                         VXSessions::end_dateAttribute.name};
  // One formatter for the whole batch.
  const platform::DateFormatter formatter = sessionFormatter();
  const auto keys = readList(snapshot, VXSessions::entityName, kColumns, sessionsText_,
                             [&](const StoreRow &row, ListWriter &list) {
                               // Only the sessions that go out may be deleted: one without
                               // its dates stays in the store.
                               const auto texts = sessionTexts(formatter, row.date(0), row.date(1));
                               if (!texts) return false;
                               PrettyJsonWriter &out = list.next();
                               sessionsText_ += '{';
                               member(sessionsText_, VX_SimpleEvent::kDATE, kMemberIndent);
                               out.string(texts->date);
                               sessionsText_ += ',';
                               member(sessionsText_, VX_SimpleEvent::kDURATION, kMemberIndent);
                               out.string(texts->duration);
                               sessionsText_ += ',';
                               member(sessionsText_, VX_SimpleEvent::kTIME, kMemberIndent);
                               out.string(texts->time);
                               out.newline(kRecordIndent);
                               sessionsText_ += '}';
                               return true;
                             });
  if (!keys) return false;
  if (!keys->empty()) sessions_ = requestFor(VXSessions::entityName, *keys);
  return true;
}

bool BatchPayload::readFlows(StoreSnapshot &snapshot) {
  static const std::vector<std::string_view> kColumns = {UserFlow::userFlowAttribute.name};
  const auto keys = readList(snapshot, UserFlow::entityName, kColumns, body_,
                             [](const StoreRow &row, ListWriter &list) {
                               list.next().string(orEmpty(row.text(0)));
                               return true;
                             });
  if (!keys) return false;
  flows_ = requestFor(UserFlow::entityName, *keys);
  return true;
}

std::string BatchPayload::finish(const Context &context) {
  // Top-level members in key order; "events" and "flows" are written already.
  const auto values =
      [](std::string &out,
         std::initializer_list<std::pair<std::string_view, const nlohmann::json *>> members) {
        for (const auto &[name, value] : members) {
          if (!out.empty() && out != "{") out += ',';
          member(out, name, 2);
          PrettyJsonWriter(out).value(*value, 2);
        }
      };
  std::string head = "{";
  values(head, {{VX_Application::kAPPLICATION, &context.application},
                {VX_Batch::kCAMPAIGN, &context.campaign},
                {VX_Device::kDEVICE, &context.device}});
  // In place: the records' text is by far the largest part and is not copied.
  body_.insert(0, head);
  values(body_, {{VX_Batch::kMISC, &context.misc}});
  body_ += ',';
  member(body_, VX_Batch::kSESSIONS, 2);
  body_ += sessionsText_;
  sessionsText_.clear();
  values(body_, {{VX_Time::kTIME, &context.time}, {VX_User::kUSER, &context.user}});
  body_ += ',';
  member(body_, VX_Batch::kWINDOWS, 2);
  body_ += "[]\n}";
  return std::move(body_);
}

platform::DateFormatter BatchPayload::sessionFormatter() {
  platform::DateFormatter formatter("yyyy-MM-dd'\t'HH:mm:ss");
  formatter.setLocale(platform::Locale::current());
  formatter.setTimeZone(platform::TimeZone::current());
  return formatter;
}

std::optional<BatchPayload::SessionTexts> BatchPayload::sessionTexts(
    const platform::DateFormatter &formatter, std::optional<platform::WallTime> start,
    std::optional<platform::WallTime> end) {
  if (!start || !end) return std::nullopt;
  const std::string both = formatter.string(*start);
  const auto tab = both.find('\t');
  if (tab == std::string::npos) return std::nullopt;
  // duration_cast cuts toward zero, so a session ending before it began counts
  // down.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*end - *start).count();
  return SessionTexts{both.substr(0, tab), both.substr(tab + 1), std::to_string(seconds)};
}

std::string BatchPayload::describe(const std::string &body) {
  if (body.size() <= kDescribedBytes) return body;
  std::size_t cut = kDescribedBytes;
  // Not inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return body.substr(0, cut) + " ... [" + std::to_string(body.size() - cut) + " bytes left out]";
}

}  // namespace vexora
