// Raw request bytes in (head and body, as a client sends them), the collector's answer and store
// out: parsed with the server's limits, routed, admitted and handled over a real SQLite store.
//
// So that mutations reach past the address checks, the input may name the fuzzing store's app
// key as {app}, its installation's user id as {user} and an encrypted device id as {device};
// "{length}" becomes the length of the body after those.
#include <stdlib.h>

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/MessageEncryption.hpp"
#include "service/CollectorService.hpp"
#include "store/CollectorBodySpool.hpp"
#include "store/CollectorStore.hpp"
#include "transport/CollectorRoute.hpp"

namespace {

using namespace vexora::collector;
namespace http = boost::beast::http;

constexpr std::size_t kMaxBody = 1u << 20;
constexpr const char* kDevice = "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF0123456789AB";

struct Fixture {
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexora-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    store = std::make_unique<CollectorStore>((folder / "collector.sqlite").string());
    service = std::make_unique<CollectorService>(*store, "v");
    app = store->addApp("fuzz", {});
    user = store->registerInstallation(app, kDevice, "4.1.0", "2.5", "{}");
    device = vexora::encryptMessage(kDevice, "v").value();
  }
  ~Fixture() {
    service.reset();
    store.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::filesystem::path folder;
  std::unique_ptr<CollectorStore> store;
  std::unique_ptr<CollectorService> service;
  std::string app, user, device;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string expand(std::string input) {
  Fixture& f = fixture();
  replaceAll(input, "{app}", f.app);
  replaceAll(input, "{user}", f.user);
  replaceAll(input, "{device}", f.device);
  const std::size_t end = input.find("\r\n\r\n");
  if (end != std::string::npos) {
    replaceAll(input, "{length}", std::to_string(input.size() - end - 4));
  }
  return input;
}

CollectorAnswer answer(const std::string& request) {
  Fixture& f = fixture();
  http::request_parser<http::string_body> parser;
  parser.header_limit(CollectorRoute::kHeadLimit);
  parser.body_limit(kMaxBody);
  parser.eager(true);
  boost::beast::error_code error;
  std::string_view rest = request;
  while (!error && !parser.is_done() && !rest.empty()) {
    const std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), error);
    if (used == 0 && !error) break;
    rest.remove_prefix(used);
  }
  if (error == http::error::need_more) error = {};
  if (!error && !parser.is_done()) parser.put_eof(error);
  if (error) return CollectorRoute::refusalFor(error);
  auto admitted = CollectorRoute::admit(*f.service, parser.get().base());
  if (auto* refused = std::get_if<CollectorAnswer>(&admitted)) return *refused;
  // A small memory part, so that the file path is taken too.
  CollectorBodySpool spool(256, f.folder.string());
  spool.append(parser.get().body());
  return f.service->handle(std::get<AdmittedRequest>(admitted), spool.read());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CollectorAnswer a = answer(expand(std::string(reinterpret_cast<const char*>(data), size)));
  // Every answer is a JSON object saying whether it succeeded, with a status that matches.
  const bool success = a.body.is_object() && a.body.contains("success") &&
                       a.body["success"].is_boolean() && a.body["success"].get<bool>();
  const bool shaped = a.body.is_object() && a.body.contains("success") &&
                      (success
                           ? a.status == 200
                           : a.status >= 400 && a.status < 600 && a.body.value("reason", "") != "");
  if (!shaped) {
    std::fprintf(stderr, "bad answer %d %s\n", a.status, a.body.dump().c_str());
    std::abort();
  }
  return 0;
}
