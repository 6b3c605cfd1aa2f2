/*
 * Provides the pieces the collector tests share: a throwaway folder, a raw client connection, an
 * in-process collector, and request bodies built as JSON. CollectorTestServer builds its store
 * over a SQLite file in its own folder, wraps it in a service under the password "v", then a
 * server with the test certificate and key, binds it and runs it on its own thread until the
 * destructor stops and joins it. RawConnection keeps its socket state in Socket, whose on() hands
 * each read or write to either the TLS stream or the bare TCP socket beneath it, depending on
 * whether a handshake was made.
 */
#include "CollectorTestServer.hpp"

#include <signal.h>
#include <stdlib.h>

#include <stdexcept>

#include <sys/socket.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>

#include "core/MessageEncryption.hpp"
#include "support/TestCertificates.hpp"

namespace vexora::collector::test {

using nlohmann::json;

TemporaryFolder::TemporaryFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "vexora-collector-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, so the pattern must be a writable
  // string; afterwards it names the folder that was created.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
  // left behind.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

CollectorServer::Options withBodyLimit(std::size_t maxBodyBytes) {
  CollectorServer::Options options;
  options.maxBodyBytes = maxBodyBytes;
  return options;
}

}  // namespace

// The buffer lives as long as the connection, so bytes read past one answer are kept for the next
// answer() on the same connection.
struct RawConnection::Socket {
  boost::asio::io_context io;
  boost::asio::ssl::context tls{boost::asio::ssl::context::tls_client};
  boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream{io, tls};
  boost::beast::flat_buffer buffer;
  bool encrypted = false;

  // Operation is called with either stream type, so callers pass generic lambdas.
  template <typename Operation>
  auto on(Operation operation) {
    return encrypted ? operation(stream) : operation(stream.next_layer());
  }
};

RawConnection::RawConnection(int port, bool handshake) : socket_(std::make_unique<Socket>()) {
  socket_->stream.next_layer().connect(
      {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  // Without a handshake the TLS context is never configured and the socket stays plain TCP.
  if (!handshake) return;
  socket_->tls.load_verify_file(vexora::test::TestCertificates::shared().caCertFile());
  socket_->stream.set_verify_mode(boost::asio::ssl::verify_peer);
  // The SNI name must be set before the handshake; it gives the server the host label "app".
  SSL_set_tlsext_host_name(socket_->stream.native_handle(), "app.collector.localhost");
  socket_->stream.handshake(boost::asio::ssl::stream_base::client);
  // Set only once the handshake has succeeded; a failed handshake throws and leaves the connection
  // plain.
  socket_->encrypted = true;
}

RawConnection::~RawConnection() = default;

bool RawConnection::send(std::string_view bytes) {
  boost::system::error_code error;
  socket_->on([&](auto& s) { return boost::asio::write(s, boost::asio::buffer(bytes), error); });
  return !error;
}

HttpAnswer RawConnection::answer() {
  namespace http = boost::beast::http;
  HttpAnswer answer;
  http::response_parser<http::string_body> parser;
  // A body over 1 MiB makes the read fail, so it comes back as an error.
  parser.body_limit(1u << 20);
  boost::system::error_code error;
  socket_->on([&](auto& s) { return http::read(s, socket_->buffer, parser, error); });
  // On error the status keeps its default and only the message is filled in.
  if (error) {
    answer.error = error.message();
    return answer;
  }
  answer.status = static_cast<long>(parser.get().result_int());
  answer.body = parser.get().body();
  return answer;
}

bool RawConnection::closedWithin(std::chrono::milliseconds limit) {
  // Reads the raw socket even under TLS, since telling whether it is closed needs no decryption.
  const int fd = socket_->stream.next_layer().native_handle();
  // A limit of 1500 ms becomes 1 s and 500000 µs.
  timeval timeout{static_cast<time_t>(limit.count() / 1000),
                  static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char drop[4096];
  for (;;) {
    const ssize_t got = ::recv(fd, drop, sizeof drop, 0);
    // A return of 0 means the peer shut down in order; a reset counts as closed too.
    if (got == 0) return true;
    if (got < 0) return errno == ECONNRESET;  // EAGAIN: still open when the time ran out
  }
}

std::string postHead(const std::string& url, std::string_view fields) {
  const std::size_t hostStart = url.find("://") + 3;
  const std::size_t pathStart = url.find('/', hostStart);
  // The closing CRLF after the fields is the blank line that ends the head.
  return "POST " + url.substr(pathStart) +
         " HTTP/1.1\r\nHost: " + url.substr(hostStart, pathStart - hostStart) + "\r\n" +
         std::string(fields) + "\r\n";
}

CollectorTestServer::CollectorTestServer(std::size_t maxBodyBytes,
                                         CollectorStore::Options storeOptions)
    : CollectorTestServer(withBodyLimit(maxBodyBytes), storeOptions) {}

CollectorTestServer::CollectorTestServer(CollectorServer::Options options,
                                         CollectorStore::Options storeOptions) {
  // A write to a closed socket then fails with EPIPE instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);  // as the serve command does: a client hanging up ends nothing
  // folder_ is declared first, so it already exists when databaseFile() is called here.
  store_ = std::make_unique<CollectorStore>(databaseFile().string(),
                                            CollectorStore::Mode::readWrite, storeOptions);
  service_ = std::make_unique<CollectorService>(*store_, "v");
  const auto& certificates = vexora::test::TestCertificates::shared();
  options.certificateFile = certificates.serverCertFile();
  options.keyFile = certificates.serverKeyFile();
  server_ = std::make_unique<CollectorServer>(*service_, options);
  std::string error;
  if (!server_->bind(error)) throw std::runtime_error(error);
  // Binding happens before the thread starts, so port() is valid as soon as the constructor
  // returns and a bind failure throws without a thread to join.
  thread_ = std::thread([this] { server_->run(); });
}

CollectorTestServer::~CollectorTestServer() {
  // stop() must come first, or join would wait forever on run(); the members are destroyed
  // afterwards in reverse order: server, service, store, folder.
  server_->stop();
  thread_.join();
}

std::string CollectorTestServer::url(std::string_view label, std::string_view endpoint,
                                     std::string_view query) const {
  return "https://" + std::string(label) + ".collector.localhost:" + std::to_string(port()) +
         "/intf/a/1/" + std::string(endpoint) + "?" + std::string(query);
}

std::string CollectorTestServer::address(std::string_view appKey, std::string_view endpoint,
                                         std::string_view userId, std::string_view deviceId) const {
  std::string query = "appkey=" + std::string(appKey) + "&sdkversion=4.1.0&Appversion=2.5";
  // The "new" endpoint registers, so it carries no user id yet.
  if (endpoint != "new") query += "&userid=" + std::string(userId);
  query += "&deviceId=" + encryptMessage(deviceId, "v").value();
  return url(appKey, endpoint, query);
}

json registrationBody() {
  return {{"time", {{"time", "10:00:00"}, {"date", "2025-03-01"}, {"time_e", "1740823200000"}}},
          {"device", {{"model", "x86_64"}, {"os", "Linux"}}},
          {"user", {{"idfa", ""}}},
          {"application", {{"key", "k"}, {"version", "2.5"}}},
          {"referrer", {{"source", ""}}}};
}

json batchBody(std::vector<json> events, std::vector<json> sessions, std::vector<std::string> flows,
               std::string_view tickTime) {
  json misc = json::object();
  // Every misc name is present, each with an empty value.
  for (std::string_view name : kMiscNames) misc[name] = "";
  return {
      {"time", {{"date", "2025-03-01"}, {"time", tickTime}, {"time_e", "1740823200000"}}},
      {"user", {{"id", "u"}, {"idfa", ""}, {"advertisingId", ""}, {"deviceId", "d"}, {"imei", ""}}},
      {"application", {{"key", "k"}, {"version", "2.5"}, {"channel", "Organic"}}},
      {"device", {{"model", "x86_64"}}},
      {"sessions", sessions},
      {"events", events},
      {"windows", json::array()},
      {"flows", flows},
      {"campaign",
       {{"channelId", "-1"}, {"clickId", ""}, {"id", "-1"}, {"name", ""}, {"paid", "-1"}}},
      {"misc", misc}};
}

json event(std::string_view name, int count, std::string_view time) {
  return {{"name", name},    {"date", "2025-03-01"},
          {"time", time},    {"params", json::array({{{"level", 3}, {"mode", "hard"}}})},
          {"duration", "0"}, {"count", count}};
}

json session(std::string_view time, std::string_view duration) {
  return {{"date", "2025-03-01"}, {"time", time}, {"duration", duration}};
}

}  // namespace vexora::collector::test
