/*
 * Runs a TLS HTTP/1.1 server on loopback. One thread accepts connections, and each connection gets
 * a detached thread that parses requests with Beast, records them, asks the current script for a
 * reply and writes it. All mutable state sits in State behind one mutex; State is held by a
 * shared_ptr and reached by the threads through a raw pointer. The destructor sets stopping and
 * shuts down the listening and open sockets to wake blocked calls. It then joins the accept thread
 * and waits until every connection thread has marked itself finished.
 */
#include "support/ScriptedHttpsServer.hpp"

#include <strings.h>
#include <sys/socket.h>
#include <zlib.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/TestCertificates.hpp"

namespace vexora::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Case-insensitive equality, as header names compare; strings of different lengths never match.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool startsWithName(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && sameName(text.substr(0, prefix.size()), prefix);
}

// The value of `key="..."` in a header value such as `form-data; name="a"; filename="b"`.
std::string quotedAttribute(std::string_view value, std::string_view key) {
  // The marker includes the leading "; ", so the key name matches `; name="` and not the tail of
  // `filename="`.
  const std::string marker = "; " + std::string(key) + "=\"";
  const auto at = value.find(marker);
  if (at == std::string_view::npos) return "";
  const auto start = at + marker.size();
  // Takes everything up to the next double quote; without one, substr stops at the end of the
  // value.
  return std::string(value.substr(start, value.find('"', start) - start));
}

// Splits the body at each delimiter and reads the headers and content of each part up to the
// closing "--". A body that isn't multipart/form-data, or has no boundary, gives no parts.
std::vector<ReceivedPart> parseMultipart(std::string_view contentType, const std::string& body) {
  if (!startsWithName(contentType, "multipart/form-data")) return {};
  auto at = contentType.find("boundary=");
  if (at == std::string_view::npos) return {};
  // 9 is the length of "boundary=". The boundary ends at the next parameter and loses its
  // surrounding quotes, so boundary="ab"; x=1 gives ab.
  std::string boundary(contentType.substr(at + 9));
  boundary = boundary.substr(0, boundary.find(';'));
  if (boundary.size() >= 2 && boundary.front() == '"')
    boundary = boundary.substr(1, boundary.size() - 2);
  // Every later delimiter starts with the CRLF that ends the preceding content, so that CRLF is
  // not counted as content.
  const std::string delimiter = "\r\n--" + boundary;
  std::vector<ReceivedPart> parts;
  // The first delimiter has no line break before it.
  std::size_t pos = body.find(delimiter.substr(2));
  if (pos == std::string::npos) return {};
  // pos now points just past the first "--boundary"; a "--" right there marks the closing
  // delimiter.
  pos += delimiter.size() - 2;
  while (body.compare(pos, 2, "--") != 0) {
    const auto headersStart = pos + 2;  // past the line break after the delimiter
    // A part's headers end at the first blank line. A missing blank line or a missing next
    // delimiter stops parsing and keeps the parts found so far.
    const auto headersEnd = body.find("\r\n\r\n", headersStart);
    if (headersEnd == std::string::npos) break;
    const auto next = body.find(delimiter, headersEnd + 4);
    if (next == std::string::npos) break;
    ReceivedPart part;
    part.content = body.substr(headersEnd + 4, next - headersEnd - 4);
    std::string_view headers(body.data() + headersStart, headersEnd - headersStart);
    while (!headers.empty()) {
      // The last header line may lack a CRLF; min keeps end, and the prefix removed below, within
      // the view.
      const auto end = std::min(headers.find("\r\n"), headers.size());
      const std::string_view line = headers.substr(0, end);
      if (startsWithName(line, "Content-Disposition:")) {
        part.name = quotedAttribute(line, "name");
        part.fileName = quotedAttribute(line, "filename");
      } else if (startsWithName(line, "Content-Type:")) {
        std::string_view type = line.substr(13);
        while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
        part.contentType = std::string(type);
      }
      headers.remove_prefix(std::min(end + 2, headers.size()));
    }
    parts.push_back(std::move(part));
    // Skips the delimiter; the loop then checks for "--" (the end) or takes the next two bytes as
    // the CRLF before the next part's headers.
    pos = next + delimiter.size();
  }
  return parts;
}

// Compresses in one call. windowBits 15 + 16 asks zlib for a gzip wrapper, and deflateBound sizes
// the output so that Z_FINISH completes in one pass.
std::string gzipped(const std::string& data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("scripted server: no gzip");
  }
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The head and the body of an answer. They go out in separate writes, as many servers send them,
// so that a client sees the body of a 204 only when it reads past the head.
std::pair<std::string, std::string> answer(const ScriptedReply& reply,
                                           const ReceivedRequest& request, bool last) {
  // Compresses only when the reply asks for it and the client's Accept-Encoding contains "gzip"
  // anywhere.
  const bool compress = reply.gzip &&
                        request.header("Accept-Encoding").find("gzip") != std::string::npos;
  std::string body = compress ? gzipped(reply.body) : reply.body;
  std::string head =
      "HTTP/1.1 " + std::to_string(reply.status) + " " +
      std::string(http::obsolete_reason(http::int_to_status(static_cast<unsigned>(reply.status)))) +
      "\r\n";
  if (!reply.contentType.empty()) head += "Content-Type: " + reply.contentType + "\r\n";
  if (compress) head += "Content-Encoding: gzip\r\n";
  // Content-Length is always sent, measured on the body as it goes out (compressed or not), so the
  // client can find the end of the answer on a kept connection.
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Tells the client that serve() ends the connection after this answer.
  if (last) head += "Connection: close\r\n";
  return {head + "\r\n", std::move(body)};
}

// Copies a parsed request into the form tests inspect; path drops everything from the first '?',
// so /a?b=1 gives /a.
ReceivedRequest recorded(const http::request<http::string_body>& req, std::size_t connection) {
  ReceivedRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  r.path = r.target.substr(0, r.target.find('?'));
  for (const auto& field : req)
    r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  r.body = req.body();
  r.parts = parseMultipart(r.header("Content-Type"), r.body);
  r.connection = connection;
  return r;
}

}  // namespace

struct ScriptedHttpsServer::State {
  // One accepted connection. fd is kept apart from the stream so that the destructor can shut the
  // socket down under the mutex while the connection's thread is blocked in a read on the stream.
  struct Connection {
    Connection(tcp::socket socket, asio::ssl::context& tls, std::size_t number)
        : fd(socket.native_handle()), stream(std::move(socket), tls), number(number) {}
    const int fd;
    asio::ssl::stream<tcp::socket> stream;  // its thread's alone, but for closing
    const std::size_t number;
    bool closed = false;    // guarded by State::mutex
    bool finished = false;  // guarded by State::mutex; after it, the thread touches nothing of it
  };

  // Loads the certificate and key, then binds port 0 on loopback so that the kernel picks a free
  // port, which port records for url().
  State(const std::string& certFile, const std::string& keyFile, Connections connections)
      : connections(connections) {
    try {
      tls.use_certificate_chain_file(certFile);
      tls.use_private_key_file(keyFile, asio::ssl::context::pem);
    } catch (const boost::system::system_error&) {
      throw std::runtime_error("scripted server: bad certificate or key");
    }
    acceptor.open(tcp::v4());
    acceptor.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    listenFd = acceptor.native_handle();
  }

  void acceptLoop() {
    for (;;) {
      tcp::socket socket(io);
      boost::system::error_code ec;
      // accept blocks without the mutex. The lock is taken only after it returns, whether with a
      // socket, with an error, or because the destructor shut the listener down.
      acceptor.accept(socket, ec);
      std::lock_guard<std::mutex> lock(mutex);
      // Checked before the error, since a listener that has been shut down makes accept fail.
      if (stopping) return;
      if (ec) continue;
      // Frees connections whose threads are done, so the list holds only live ones. ++accepted
      // numbers the first connection 1 and keeps counting up.
      open.remove_if([](const auto& c) { return c->finished; });
      auto& c = open.emplace_back(std::make_unique<Connection>(std::move(socket), tls, ++accepted));
      // Detached, so that a server that lives as long as the process leaves no unjoined thread;
      // the destructor waits for them all to finish instead.
      std::thread([this, raw = c.get()] { serve(*raw); }).detach();
    }
  }

  void serve(Connection& c) {
    boost::system::error_code ec;
    c.stream.handshake(asio::ssl::stream_base::server, ec);
    // The buffer lives across requests, so bytes read past one request, such as a pipelined next
    // one, are kept for the next parse.
    boost::beast::flat_buffer buffer;
    while (!ec) {
      http::request_parser<http::string_body> parser;
      // Allows headers up to 1 << 20 = 1048576 bytes and a body of any size. A fresh parser is
      // made for each request because a parser reads one message.
      parser.header_limit(1u << 20);
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      http::read(c.stream, buffer, parser, ec);
      if (ec) break;
      const ReceivedRequest request = recorded(parser.get(), c.number);
      Script current;
      {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(request);
        // The script is copied under the lock and run outside it, so a slow script blocks neither
        // other connections nor setScript. A setScript during a run affects only later requests.
        current = script;
      }
      // With no script set, the reply is the default: 200, application/json, body "{}".
      const ScriptedReply reply = current ? current(request) : ScriptedReply{};
      // A hang-up writes nothing and goes straight to closing the socket.
      if (reply.hangUp) break;
      // The answer is last when the server closes after each answer, or when the request did not
      // keep the connection alive, as with Connection: close.
      const bool last = connections == Connections::closeAfterOne || !parser.get().keep_alive();
      const auto [head, body] = answer(reply, request, last);
      asio::write(c.stream, asio::buffer(head), ec);
      if (!ec && !body.empty()) asio::write(c.stream, asio::buffer(body), ec);
      if (last) break;
    }
    // No TLS close: the client sees the connection end, as when a server drops it.
    std::lock_guard<std::mutex> lock(mutex);
    // closed is checked and set under the mutex, so the destructor never shuts down a descriptor
    // this thread has already closed.
    if (!c.closed) {
      c.stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ec);
      c.stream.lowest_layer().close(ec);
      c.closed = true;
    }
    // After finished, this thread no longer touches c, so acceptLoop may free it; the notify wakes
    // the destructor's wait.
    c.finished = true;
    changed.notify_all();
  }

  const Connections connections;
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  int listenFd = -1;
  int port = 0;
  std::thread acceptThread;
  mutable std::mutex mutex;
  std::condition_variable changed;              // a connection finished
  bool stopping = false;                        // guarded by mutex
  std::size_t accepted = 0;                     // guarded by mutex
  std::list<std::unique_ptr<Connection>> open;  // guarded by mutex
  Script script;                                // guarded by mutex
  std::vector<ReceivedRequest> received;        // guarded by mutex
};

ScriptedHttpsServer::ScriptedHttpsServer(Connections connections)
    : ScriptedHttpsServer(TestCertificates::shared().serverCertFile(),
                          TestCertificates::shared().serverKeyFile(), connections) {}

ScriptedHttpsServer::ScriptedHttpsServer(const std::string& certFile, const std::string& keyFile,
                                         Connections connections)
    : state_(std::make_shared<State>(certFile, keyFile, connections)) {
  // The accept thread gets a raw pointer; State outlives that thread because the destructor joins
  // it before state_ is released.
  State* state = state_.get();
  state_->acceptThread = std::thread([state] { state->acceptLoop(); });
}

ScriptedHttpsServer::~ScriptedHttpsServer() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    ::shutdown(state_->listenFd, SHUT_RDWR);  // wakes the blocked accept
    for (auto& c : state_->open) {
      if (!c->closed) ::shutdown(c->fd, SHUT_RDWR);  // wakes a blocked read; the thread closes
    }
  }
  // Once the accept thread is joined, no connection can be added while the list is checked below.
  state_->acceptThread.join();
  // Nothing adds connections now; a thread still in its script ends when the script returns.
  std::unique_lock<std::mutex> lock(state_->mutex);
  // Waits for every connection thread, including one still inside its script; the lock is released
  // during the wait so those threads can set finished.
  state_->changed.wait(lock, [this] {
    for (const auto& c : state_->open) {
      if (!c->finished) return false;
    }
    return true;
  });
}

int ScriptedHttpsServer::port() const { return state_->port; }

std::string ScriptedHttpsServer::url(std::string_view pathAndQuery, std::string_view label) const {
  return "https://" + std::string(label) + ".collector.localhost:" + std::to_string(port()) +
         std::string(pathAndQuery);
}

void ScriptedHttpsServer::setScript(Script script) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->script = std::move(script);
}

// Returns a copy, so later requests do not change what the test holds.
std::vector<ReceivedRequest> ScriptedHttpsServer::requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->received;
}

std::size_t ScriptedHttpsServer::requestCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->received.size();
}

}  // namespace vexora::test
