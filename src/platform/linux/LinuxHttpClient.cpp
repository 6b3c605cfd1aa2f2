#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <strings.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Bundle.hpp"
#include "platform/Console.hpp"
#include "platform/Device.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/HttpClient.hpp"
#include "platform/Locale.hpp"
#include "platform/Platform.hpp"
#include "platform/linux/ExitGate.hpp"
#include "platform/linux/HttpSessionHeaders.hpp"

namespace vexora::platform {

namespace {

// OpenSSL frees its global state from an exit handler unless told not to at its first
// initialisation. The client thread may be mid-handshake when the host calls exit(), so keep it.
[[maybe_unused]] const bool kOpenSslKeptAtExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT,
                                                                     nullptr) == 1;

constexpr long kNoProgressSeconds = 60;
constexpr std::size_t kMaxResponseBytes = std::size_t{64} << 20;
constexpr long kPollMilliseconds = 1000;

// One exchange, owned by the client thread from the moment it is picked up until its
// completion has been handed to the caller's queue.
struct Transfer {
  HttpRequest request;
  DispatchQueue* queue = nullptr;
  HttpClient::Completion completion;

  CURL* easy = nullptr;
  CURLU* url = nullptr;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  std::string formBody;
  HttpResponse response;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (mime) curl_mime_free(mime);
    if (headers) curl_slist_free_all(headers);
    if (url) curl_url_cleanup(url);
  }
};

void deliver(std::unique_ptr<Transfer> transfer, HttpResult result) {
  transfer->queue->async([completion = std::move(transfer->completion),
                          result = std::move(result)]() mutable { completion(std::move(result)); });
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // A larger answer than any collector gives is refused rather than held in memory.
  if (t->response.body.size() + bytes > kMaxResponseBytes) return 0;
  t->response.body.append(data, bytes);
  return bytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // an interim answer's fields are not the final one's
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return bytes;
}

bool hasField(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return true;
  }
  return false;
}

// libcurl's "Name;" form sends a field with an empty value; "Name:" would remove it.
std::string headerLine(const std::string& name, const std::string& value) {
  return value.empty() ? name + ";" : name + ": " + value;
}

class LinuxHttpClient final : public HttpClient {
 public:
  void send(HttpRequest request, DispatchQueue& queue, Completion completion) override {
    std::call_once(started_, [this] { startSession(); });
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->queue = &queue;
    transfer->completion = std::move(completion);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      incoming_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi_);
  }

 private:
  void startSession() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    userAgent_ = HttpSessionHeaders::userAgent(Bundle::main(), Device::current(), "libcurl",
                                               info && info->version ? info->version : "Unknown");
    acceptLanguage_ = HttpSessionHeaders::acceptLanguage(Locale::preferredLanguages());
    loadExtraCertificates();
    findDefaultBundle();
    // Never joined: the host may exit with requests in flight, and nothing the thread touches
    // is ever destroyed. At exit it leaves libcurl and OpenSSL before their tables are freed.
    ExitGate::instance().addWaker([this] { curl_multi_wakeup(multi_); });
    std::thread([this] { run(); }).detach();
  }

  // The certificates of $VEXORA_CA_FILE, trusted on top of the system store.
  void loadExtraCertificates() {
    const char* path = std::getenv("VEXORA_CA_FILE");
    if (!path || !*path) return;
    if (BIO* bio = BIO_new_file(path, "r")) {
      while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        extraCertificates_.push_back(cert);
      }
      BIO_free(bio);
    }
    ERR_clear_error();
    if (extraCertificates_.empty()) {
      Console::standard().printLine(
          std::string("VEXORA_CA_FILE: no certificate could be read from ") + path);
    }
  }

  // With a default certificate directory set, libcurl reloads the whole system bundle for every
  // connection; the bundle alone holds the same store and lets libcurl keep it between them.
  void findDefaultBundle() {
    if (CURL* probe = curl_easy_init()) {
      char* bundle = nullptr;
      hasDefaultBundle_ = curl_easy_getinfo(probe, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle;
      curl_easy_cleanup(probe);
    }
  }

  static CURLcode addExtraCertificates(CURL*, void* sslContext, void* self) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    for (X509* cert : static_cast<LinuxHttpClient*>(self)->extraCertificates_) {
      X509_STORE_add_cert(store, cert);  // a certificate already there is no error
    }
    ERR_clear_error();
    return CURLE_OK;
  }

  void run() {
    ExitGate& gate = ExitGate::instance();
    for (;;) {
      if (!gate.tryEnter()) gate.park();
      std::vector<std::unique_ptr<Transfer>> fresh;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        fresh.swap(incoming_);
      }
      for (auto& transfer : fresh) begin(std::move(transfer));
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        CURLcode code = message->data.result;
        finish(easy, code);
      }
      curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
      gate.leave();
    }
  }

  void begin(std::unique_ptr<Transfer> t) {
    t->url = curl_url();
    if (!t->url)
      return deliver(std::move(t), {std::nullopt, curl_easy_strerror(CURLE_OUT_OF_MEMORY)});
    if (CURLUcode rc = curl_url_set(t->url, CURLUPART_URL, t->request.url.c_str(), 0)) {
      return deliver(std::move(t), {std::nullopt, curl_url_strerror(rc)});
    }
    t->easy = curl_easy_init();
    CURLcode rc = t->easy ? configure(*t) : CURLE_OUT_OF_MEMORY;
    if (rc == CURLE_OK)
      rc = curl_multi_add_handle(multi_, t->easy) == CURLM_OK ? CURLE_OK : CURLE_FAILED_INIT;
    if (rc != CURLE_OK) {
      std::string error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(rc);
      return deliver(std::move(t), {std::nullopt, std::move(error)});
    }
    CURL* easy = t->easy;
    active_.emplace(easy, std::move(t));
  }

  CURLcode configure(Transfer& t) {
    CURL* e = t.easy;
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(e, option, value);
    };
    set(CURLOPT_ERRORBUFFER, t.errorBuffer);
    set(CURLOPT_CURLU, t.url);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (hasDefaultBundle_) set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    if (!extraCertificates_.empty()) {
      set(CURLOPT_SSL_CTX_FUNCTION, &LinuxHttpClient::addExtraCertificates);
      set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
    }
    // An exchange ends after 60 s without progress, whether connecting, sending or waiting.
    set(CURLOPT_CONNECTTIMEOUT, kNoProgressSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, kNoProgressSeconds);
    // Every exchange has a connection of its own, closed at its end. libcurl resends a request
    // whose reused connection died before the answer, and a reused connection can hold what a
    // bad answer left on it (a body after a 204); a fresh one has neither. HTTP/1.1 also keeps
    // HTTP/2's resend of a refused stream away.
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_ACCEPT_ENCODING, HttpSessionHeaders::kAcceptEncoding.data());
    set(CURLOPT_USERAGENT, userAgent_.c_str());
    set(CURLOPT_WRITEFUNCTION, &onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    set(CURLOPT_HEADERFUNCTION, &onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&t));

    // Only the session's fields and the request's own: "Name:" drops what libcurl would add
    // (Accept, Expect with its 100-continue round trip, a form type for a bare body).
    std::vector<std::string> lines = {headerLine("Accept-Language", acceptLanguage_),
                                      "Accept:", "Expect:"};
    for (const auto& [name, value] : t.request.headers) lines.push_back(headerLine(name, value));
    if (rc == CURLE_OK) rc = setBody(t, lines);
    for (const auto& line : lines) {
      curl_slist* grown = curl_slist_append(t.headers, line.c_str());
      if (!grown) return CURLE_OUT_OF_MEMORY;
      t.headers = grown;
    }
    set(CURLOPT_HTTPHEADER, t.headers);
    if (t.request.method != "POST") set(CURLOPT_CUSTOMREQUEST, t.request.method.c_str());
    return rc;
  }

  static CURLcode setBody(Transfer& t, std::vector<std::string>& lines) {
    CURL* e = t.easy;
    if (auto* form = std::get_if<HttpFormFields>(&t.request.body)) {
      for (const auto& [name, value] : form->fields) {
        if (!t.formBody.empty()) t.formBody += '&';
        t.formBody += escape(e, name) + "=" + escape(e, value);
      }
      lines.push_back("Content-Type: application/x-www-form-urlencoded; charset=utf-8");
    }
    if (auto* multipart = std::get_if<HttpMultipart>(&t.request.body)) {
      t.mime = curl_mime_init(e);
      if (!t.mime) return CURLE_OUT_OF_MEMORY;
      for (const auto& p : multipart->parts) {
        curl_mimepart* part = curl_mime_addpart(t.mime);
        if (!part) return CURLE_OUT_OF_MEMORY;
        CURLcode rc = curl_mime_name(part, p.name.c_str());
        if (rc == CURLE_OK) rc = curl_mime_data(part, p.data.data(), p.data.size());
        if (rc == CURLE_OK && p.fileName) rc = curl_mime_filename(part, p.fileName->c_str());
        if (rc == CURLE_OK && p.contentType) rc = curl_mime_type(part, p.contentType->c_str());
        if (rc != CURLE_OK) return rc;
      }
      return curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
    }
    const bool bare = std::holds_alternative<std::string>(t.request.body);
    if (bare && !hasField(t.request.headers, "Content-Type")) lines.push_back("Content-Type:");
    const std::string& body = bare ? std::get<std::string>(t.request.body) : t.formBody;
    CURLcode rc = curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                                   static_cast<curl_off_t>(body.size()));
    if (rc == CURLE_OK) rc = curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    return rc;
  }

  static std::string escape(CURL* easy, const std::string& text) {
    char* escaped = curl_easy_escape(easy, text.data(), static_cast<int>(text.size()));
    if (!escaped) return "";
    std::string result(escaped);
    curl_free(escaped);
    return result;
  }

  void finish(CURL* easy, CURLcode code) {
    curl_multi_remove_handle(multi_, easy);
    auto found = active_.find(easy);
    if (found == active_.end()) return;
    std::unique_ptr<Transfer> t = std::move(found->second);
    active_.erase(found);
    if (code != CURLE_OK) {
      std::string error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(code);
      return deliver(std::move(t), {std::nullopt, std::move(error)});
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response = std::move(t->response);
    response.status = static_cast<int>(status);
    deliver(std::move(t), {std::move(response), ""});
  }

  std::once_flag started_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> incoming_;  // guarded by mutex_
  CURLM* multi_ = nullptr;                           // set once, before any request
  std::string userAgent_;
  std::string acceptLanguage_;
  std::vector<X509*> extraCertificates_;
  bool hasDefaultBundle_ = false;
  std::map<CURL*, std::unique_ptr<Transfer>> active_;  // client thread only
};

HttpClient& defaultHttpClient() {
  static auto* client = new LinuxHttpClient;
  return *client;
}

}  // namespace

HttpClient& Platform::httpClient() { return pick(&Overrides::httpClient, &defaultHttpClient); }

}  // namespace vexora::platform
