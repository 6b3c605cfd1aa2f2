#include "transport/CollectorConnection.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "transport/CollectorAccessLog.hpp"
#include "transport/CollectorRoute.hpp"

namespace vexora::collector {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Errors that end a connection without an answer: the client left, was too slow, or TLS failed.
// The others are the HTTP parser's refusals of what the client sent.
bool isRefusal(const beast::error_code& error) {
  return error.category() == beast::error_code(http::error::end_of_stream).category() &&
         error != http::error::end_of_stream && error != http::error::partial_message;
}

// One TLS record: reads never return more, and each open connection holds buffers of this size.
constexpr std::size_t kChunkBytes = 16 * 1024;
// What a waiting connection reads its next request's first bytes into.
constexpr std::size_t kIdleReadBytes = 1024;
// After a refusal that leaves the body unread, the rest the client still sends is read and
// dropped for a moment, so that closing does not reset the connection before the answer arrives.
constexpr std::chrono::seconds kLinger{2};

}  // namespace

CollectorConnection::CollectorConnection(asio::ip::tcp::socket socket, asio::ssl::context& tls,
                                         CollectorService& service,
                                         const CollectorServer::Options& options,
                                         asio::thread_pool& workers, std::shared_ptr<void> slot,
                                         CollectorMemoryBudget& budget)
    : stream_(beast::tcp_stream(std::move(socket)), tls),
      service_(service),
      options_(options),
      workers_(workers),
      slot_(std::move(slot)),
      buffer_(CollectorRoute::kHeadLimit + kChunkBytes),
      spool_(options.spoolMemoryBytes, options.spoolFolder, &budget),
      chunkHeader_([this](std::uint64_t size, beast::string_view extensions,
                          beast::error_code& error) { onChunkHeader(size, extensions, error); }) {}

beast::tcp_stream& CollectorConnection::socket() { return beast::get_lowest_layer(stream_); }

void CollectorConnection::start() {
  beast::error_code unknown;
  const auto peer = socket().socket().remote_endpoint(unknown);
  client_ = unknown ? "-" : peer.address().to_string() + ':' + std::to_string(peer.port());
  // The handshake and the first head share one deadline, so a silent client is dropped.
  socket().expires_after(options_.headTimeout);
  stream_.async_handshake(asio::ssl::stream_base::server,
                          [self = shared_from_this()](beast::error_code error) {
                            if (error) return self->close();
                            self->awaitHead(true);
                          });
}

void CollectorConnection::finish() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    self->finishing_ = true;
    if (self->idle_) self->close();
  });
}

void CollectorConnection::awaitHead(bool first) {
  if (finishing_) return close();
  // Between requests the connection may stay idle for longer; once the next request begins, its
  // head has the usual deadline. The first request's shares it with the handshake.
  if (buffer_.size() > 0) {
    idle_ = false;
    socket().expires_after(options_.headTimeout);
    return readHead();
  }
  if (!first) socket().expires_after(options_.idleTimeout);
  buffer_.shrink_to_fit();  // a waiting connection keeps no buffer
  idle_ = true;
  stream_.async_read_some(
      buffer_.prepare(kIdleReadBytes),
      [self = shared_from_this(), first](beast::error_code error, std::size_t got) {
        self->idle_ = false;
        if (error) return self->close();
        self->buffer_.commit(got);
        if (!first) self->socket().expires_after(self->options_.headTimeout);
        self->readHead();
      });
}

void CollectorConnection::readHead() {
  parser_.emplace();
  requestStart_ = Clock::now();
  bodyBytes_ = 0;
  inRequest_ = true;
  parser_->header_limit(CollectorRoute::kHeadLimit);
  // The parser counts the payload, so an announced oversized body is refused at once; onBody
  // counts the chunk framing as well.
  parser_->body_limit(options_.maxBodyBytes);
  parser_->on_chunk_header(chunkHeader_);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t used) {
                            self->onHead(error, used);
                          });
}

void CollectorConnection::onHead(beast::error_code error, std::size_t headBytes) {
  if (error) {
    if (!isRefusal(error)) return cut(error);
    return send(CollectorRoute::refusalFor(error), false);
  }
  headBytes_ = headBytes;
  headFields_ =
      static_cast<std::size_t>(std::distance(parser_->get().begin(), parser_->get().end()));
  bodyWireBytes_ = 0;
  keepOpen_ = parser_->keep_alive();
  // Checking the address decrypts the device id and reads the store: a worker's job.
  asio::post(workers_, [self = shared_from_this()] {
    auto admitted = CollectorRoute::admit(self->service_, self->parser_->get().base());
    asio::post(self->stream_.get_executor(), [self, admitted = std::move(admitted)]() mutable {
      self->onAdmitted(std::move(admitted));
    });
  });
}

void CollectorConnection::onAdmitted(std::variant<CollectorAnswer, AdmittedRequest> admitted) {
  if (auto* refused = std::get_if<CollectorAnswer>(&admitted)) {
    // A device id that does not verify may be a forger's: each try costs a key derivation, so a
    // connection gets one.
    return send(*refused, keepOpen_ && parser_->is_done() && refused->status != 403);
  }
  admitted_ = std::move(std::get<AdmittedRequest>(admitted));
  bodyStart_ = Clock::now();
  chunk_ = std::make_unique<char[]>(kChunkBytes);
  if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                      parser_->get().version());
    answer_ = interim;
    socket().expires_after(options_.headTimeout);
    http::async_write(stream_, *interim,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (error) return self->cut(error);
                        self->readBody();
                      });
    return;
  }
  readBody();
}

void CollectorConnection::readBody() {
  if (parser_->is_done()) {
    chunk_.reset();
    asio::post(workers_, [self = shared_from_this()] {
      // handle() guards itself, but making the spool's stream can throw too, off that guard.
      CollectorAnswer answer = CollectorService::guard(
          [&] { return self->service_.handle(*self->admitted_, self->spool_.read()); });
      self->spool_.clear();
      asio::post(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable {
        self->onAnswered(std::move(answer));
      });
    });
    return;
  }
  // A body must keep arriving at the least rate, after the grace a head has.
  const auto earned = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
      static_cast<double>(spool_.size()) / static_cast<double>(options_.minBodyBytesPerSecond)));
  socket().expires_at(bodyStart_ + options_.headTimeout + earned);
  auto& body = parser_->get().body();
  body.data = chunk_.get();
  body.size = kChunkBytes;
  body.more = true;
  http::async_read_some(stream_, buffer_, *parser_,
                        [self = shared_from_this()](beast::error_code error, std::size_t used) {
                          self->onBody(error, used);
                        });
}

void CollectorConnection::onChunkHeader(std::uint64_t, beast::string_view extensions,
                                        beast::error_code& error) {
  headBytes_ += extensions.size();
  if (headBytes_ > CollectorRoute::kHeadLimit) error = http::error::header_limit;
}

// The trailer's fields, as sent, were added to the head's by the parser.
std::size_t CollectorConnection::trailerBytes() const {
  std::size_t bytes = 0;
  std::size_t index = 0;
  for (const auto& field : parser_->get()) {
    if (index++ >= headFields_) bytes += field.name_string().size() + field.value().size() + 4;
  }
  return bytes;
}

void CollectorConnection::onBody(beast::error_code error, std::size_t wireBytes) {
  if (error == http::error::need_buffer) error = {};
  // The limits hold on every byte sent: chunk framing counts as body, extensions and trailer
  // fields as head.
  bodyWireBytes_ += wireBytes;
  if (!error && bodyWireBytes_ > options_.maxBodyBytes) error = http::error::body_limit;
  if (!error && parser_->is_done() && headBytes_ + trailerBytes() > CollectorRoute::kHeadLimit) {
    error = http::error::header_limit;
  }
  if (error) {
    if (!isRefusal(error)) return cut(error);
    return send(CollectorRoute::refusalFor(error), false);
  }
  const std::size_t got = kChunkBytes - parser_->get().body().size;
  bodyBytes_ += got;
  const auto failed = CollectorService::guard([&]() -> std::optional<CollectorAnswer> {
    spool_.append({chunk_.get(), got});
    return std::nullopt;
  });
  if (failed) return send(*failed, false);
  readBody();
}

void CollectorConnection::onAnswered(CollectorAnswer answer) {
  admitted_.reset();
  send(answer, keepOpen_);
}

void CollectorConnection::send(const CollectorAnswer& answer, bool keepOpen) {
  keepOpen = keepOpen && !finishing_;
  spool_.clear();  // a refused body's memory goes back to the budget at once
  chunk_.reset();
  const auto reason = answer.body.find("reason");
  logRequest(answer.status, reason != answer.body.end() && reason->is_string()
                                ? reason->get_ref<const std::string&>()
                                : std::string_view());
  auto response = std::make_shared<http::response<http::string_body>>(
      static_cast<http::status>(answer.status), parser_ ? parser_->get().version() : 11);
  response->set(http::field::content_type, "application/json");
  response->body() = answer.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  response->keep_alive(keepOpen);
  response->prepare_payload();
  answer_ = response;
  const bool bodyUnread = parser_ && !parser_->is_done();
  socket().expires_after(options_.headTimeout);
  http::async_write(
      stream_, *response,
      [self = shared_from_this(), keepOpen, bodyUnread](beast::error_code error, std::size_t) {
        self->answer_.reset();
        if (error) return self->close();
        if (keepOpen) return self->awaitHead(false);
        if (!bodyUnread) return self->close();
        self->socket().expires_after(kLinger);
        self->drain();
      });
}

void CollectorConnection::drain() {
  buffer_.clear();
  stream_.async_read_some(buffer_.prepare(kChunkBytes),
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                            if (error) return self->close();
                            self->drain();
                          });
}

void CollectorConnection::cut(beast::error_code error) {
  // Bytes of a head that never completed are a request too; a connection that sent nothing is not.
  if (buffer_.size() > 0 || (parser_ && parser_->got_some())) {
    logRequest(std::nullopt, error == beast::error::timeout ? "timed out" : error.message());
  }
  close();
}

void CollectorConnection::logRequest(std::optional<int> status, std::string_view reason) {
  if (!inRequest_ || options_.accessLog == nullptr) return;
  inRequest_ = false;
  const bool head = parser_ && parser_->is_header_done();
  const auto method = head ? http::to_string(parser_->get().method()) : "-";
  const auto target = head ? parser_->get().target() : "";
  CollectorAccessLog::write(*options_.accessLog, {client_,
                                                  {method.data(), method.size()},
                                                  {target.data(), target.size()},
                                                  status,
                                                  bodyBytes_,
                                                  Clock::now() - requestStart_,
                                                  reason});
}

void CollectorConnection::close() {
  beast::error_code ignored;
  socket().socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket().close();
}

}  // namespace vexora::collector
