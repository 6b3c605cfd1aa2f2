#include "core/AnswerJson.hpp"

#include <string>
#include <utility>
#include <vector>

namespace vexora {

namespace {

using nlohmann::json;

// nlohmann's lexer hands an integer that does not fit 64 bits to number_float, with its text.
bool isIntegerText(const std::string& text) {
  const std::size_t digits = text.starts_with('-') ? 1 : 0;
  return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// Builds the value as nlohmann's own DOM parser does: with a stack of open containers, never
// recursing, so an answer nested a hundred thousand levels deep is read like any other.
class DomBuilder {
 public:
  explicit DomBuilder(json& root) : root_(root) {}

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool value) { return put(value) != nullptr; }
  bool number_integer(json::number_integer_t value) { return put(value) != nullptr; }
  bool number_unsigned(json::number_unsigned_t value) { return put(value) != nullptr; }
  bool number_float(json::number_float_t value, const std::string& text) {
    return (isIntegerText(text) ? put(text) : put(value)) != nullptr;
  }
  bool string(std::string& value) { return put(std::move(value)) != nullptr; }
  bool binary(json::binary_t& value) { return put(std::move(value)) != nullptr; }

  bool start_object(std::size_t) {
    open_.push_back(put(json::object()));
    return true;
  }
  bool key(std::string& name) {
    member_ = &(*open_.back())[name];  // a repeated key: the last value stays, as with parse()
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(put(json::array()));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  json* put(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  json& root_;
  std::vector<json*> open_;
  json* member_ = nullptr;
};

}  // namespace

json AnswerJson::parse(std::string_view text) {
  json result;
  DomBuilder builder(result);
  json::sax_parse(text, &builder);
  return result;
}

}  // namespace vexora
