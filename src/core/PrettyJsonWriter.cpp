#include "core/PrettyJsonWriter.hpp"

#include <algorithm>

#include "core/HostText.hpp"

namespace vexora {

using nlohmann::json;

namespace {

// How dump escapes a byte below 0x80, or null when it goes out as it is.
const char* escapeOf(unsigned char c, char (&buffer)[8]) {
  switch (c) {
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    default:
      break;
  }
  if (c >= 0x20) return nullptr;
  static constexpr char kHex[] = "0123456789abcdef";
  buffer[0] = '\\', buffer[1] = 'u', buffer[2] = '0', buffer[3] = '0';
  buffer[4] = kHex[c >> 4], buffer[5] = kHex[c & 0xF], buffer[6] = 0;
  return buffer;
}

}  // namespace

void PrettyJsonWriter::string(std::string_view text) {
  const std::size_t mark = out_.size();
  out_ += '"';
  std::size_t plain = 0;  // start of the run of bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = HostText::sequenceLength(text.substr(i));
      if (n == 0) {
        // Invalid UTF-8: the library's own serialiser decides what replaces it.
        out_.resize(mark);
        value(json(std::string(text)), 0);
        return;
      }
      i += n;
      continue;
    }
    char buffer[8];
    if (const char* escape = escapeOf(c, buffer)) {
      out_.append(text.data() + plain, i - plain);
      out_ += escape;
      plain = i + 1;
    }
    ++i;
  }
  out_.append(text.data() + plain, text.size() - plain);
  out_ += '"';
}

void PrettyJsonWriter::integer(std::int64_t number) { out_ += std::to_string(number); }

void PrettyJsonWriter::newline(unsigned indent) {
  out_ += '\n';
  out_.append(indent, ' ');
}

void PrettyJsonWriter::value(const json& value, unsigned indent) {
  nlohmann::detail::serializer<json> serializer(nlohmann::detail::output_adapter<char>(out_), ' ',
                                                json::error_handler_t::replace);
  serializer.dump(value, true, false, 2, indent);
}

// Re-lays out compact JSON text that dump() itself would have written (keys in order, no
// whitespace, dump's escapes, integers of up to 18 digits): every value that the library archived.
// Anything else is refused, and the caller parses it instead.
class PrettyJsonWriter::Canonical {
 public:
  Canonical(std::string& out, std::string_view text) : out_(out), text_(text) {}

  bool value(unsigned indent) {
    // Each level is a call: a deeper value goes the parser's way.
    if (at_ >= text_.size() || indent > kDeepest * 2) return false;
    switch (text_[at_]) {
      case '{':
        return object(indent);
      case '[':
        return array(indent);
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }
  bool done() const { return at_ == text_.size(); }
  // A list whose elements are all objects, at `at_`.
  bool listOfObjects(unsigned indent) { return peek('[') && array(indent, /*objectsOnly=*/true); }

 private:
  void newline(unsigned indent) {
    out_ += '\n';
    out_.append(indent, ' ');
  }

  bool object(unsigned indent) {
    ++at_;
    if (peek('}')) {
      ++at_;
      out_ += "{}";
      return true;
    }
    out_ += '{';
    std::string_view previous;
    bool first = true;
    for (;;) {
      if (!first) out_ += ',';
      newline(indent + 2);
      std::string_view key;
      if (!string(&key) || (!first && !(previous < key)) || !peek(':')) return false;
      ++at_;
      out_ += ": ";
      if (!value(indent + 2)) return false;
      previous = key;
      first = false;
      if (peek(',')) {
        ++at_;
        continue;
      }
      if (!peek('}')) return false;
      ++at_;
      newline(indent);
      out_ += '}';
      return true;
    }
  }

  bool array(unsigned indent, bool objectsOnly = false) {
    ++at_;
    if (peek(']')) {
      ++at_;
      out_ += "[]";
      return true;
    }
    out_ += '[';
    for (bool first = true;; first = false) {
      if (!first) out_ += ',';
      newline(indent + 2);
      if ((objectsOnly && !peek('{')) || !value(indent + 2)) return false;
      if (peek(',')) {
        ++at_;
        continue;
      }
      if (!peek(']')) return false;
      ++at_;
      newline(indent);
      out_ += ']';
      return true;
    }
  }

  // A string exactly as dump() writes it; `key` (when asked) gets its text only when it has no
  // escapes, since keys compare unescaped.
  bool string(std::string_view* key) {
    const std::size_t start = at_++;
    bool escaped = false;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        if (key) {
          if (escaped) return false;
          *key = text_.substr(start + 1, at_ - start - 2);
        }
        out_.append(text_.data() + start, at_ - start);
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t n = HostText::sequenceLength(text_.substr(at_));
        if (n == 0) return false;
        at_ += n;
        continue;
      }
      if (c == '\\') {
        if (!escape()) return false;
        escaped = true;
        continue;
      }
      ++at_;
    }
    return false;
  }

  // One escape at `at_`, if it is the one dump() writes for its character.
  bool escape() {
    if (at_ + 1 >= text_.size()) return false;
    const char e = text_[at_ + 1];
    if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
      at_ += 2;
      return true;
    }
    if (e != 'u' || at_ + 6 > text_.size()) return false;
    const std::string_view digits = text_.substr(at_ + 2, 4);
    if (digits[0] != '0' || digits[1] != '0' || (digits[2] != '0' && digits[2] != '1'))
      return false;
    const char low = digits[3];
    const bool hex = (low >= '0' && low <= '9') || (low >= 'a' && low <= 'f');
    if (!hex) return false;
    char buffer[8];
    const auto c = static_cast<unsigned char>((digits[2] - '0') * 16 +
                                              (low <= '9' ? low - '0' : low - 'a' + 10));
    const char* canonical = escapeOf(c, buffer);
    if (!canonical || std::string_view(canonical) != text_.substr(at_, 6)) return false;
    at_ += 6;
    return true;
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    out_ += word;
    return true;
  }

  bool number() {
    const std::size_t start = at_;
    if (peek('-')) ++at_;
    const std::size_t digits = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    const std::size_t n = at_ - digits;
    // Zero, or no leading zero; no "-0"; no fraction or exponent (those are reformatted by dump).
    if (n == 0 || n > 18 || (text_[digits] == '0' && (n > 1 || digits != start))) return false;
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E'))
      return false;
    out_.append(text_.data() + start, at_ - start);
    return true;
  }

  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }

  static constexpr unsigned kDeepest = 256;

  std::string& out_;
  std::string_view text_;
  std::size_t at_ = 0;
};

void PrettyJsonWriter::archivedList(std::string_view compact, unsigned indent) {
  const std::size_t mark = out_.size();
  Canonical canonical(out_, compact);
  if (canonical.listOfObjects(indent) && canonical.done()) return;
  out_.resize(mark);
  json parsed = json::parse(compact, nullptr, /*allow_exceptions=*/false);
  const bool fits = !parsed.is_discarded() && parsed.is_array() &&
                    std::all_of(parsed.begin(), parsed.end(),
                                [](const json& p) { return p.is_object(); });
  value(fits ? parsed : json::array(), indent);
}

}  // namespace vexora
