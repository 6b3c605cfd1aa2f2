#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "service/CollectorService.hpp"
#include "store/CollectorBodySpool.hpp"
#include "store/CollectorMemoryBudget.hpp"
#include "transport/CollectorServer.hpp"

namespace vexora::collector {

// One client connection, driven by its I/O events: a connection that waits costs a socket and
// its buffers but no thread. Each request head and body must arrive within its deadline; the
// address is checked before the body is read, the body is spooled, and only a whole body goes to
// a worker thread to be parsed and stored. Requests on one connection are answered in turn, and
// the connection is kept open between them. Bodies held in memory draw on one budget shared by
// every connection; past it they go to the spool's file.
class CollectorConnection : public std::enable_shared_from_this<CollectorConnection> {
 public:
  // `slot` is held while the connection lives, so the server can count what is open.
  CollectorConnection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                      CollectorService& service, const CollectorServer::Options& options,
                      boost::asio::thread_pool& workers, std::shared_ptr<void> slot,
                      CollectorMemoryBudget& budget);

  void start();
  // Ends the connection once the request it is serving has been answered, at once if it is
  // waiting for one. Thread-safe.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

  void awaitHead(bool first);
  void readHead();
  void onHead(boost::beast::error_code error, std::size_t headBytes);
  void onAdmitted(std::variant<CollectorAnswer, AdmittedRequest> admitted);
  void readBody();
  void onBody(boost::beast::error_code error, std::size_t wireBytes);
  void onChunkHeader(std::uint64_t size, boost::beast::string_view extensions,
                     boost::beast::error_code& error);
  std::size_t trailerBytes() const;
  void onAnswered(CollectorAnswer answer);
  void send(const CollectorAnswer& answer, bool keepOpen);
  void close();
  // Ends a connection that failed: a request it was in the middle of is logged as cut.
  void cut(boost::beast::error_code error);
  // The access log's line for the request in hand, once: its answer's status, or nothing if cut.
  void logRequest(std::optional<int> status, std::string_view reason);
  void drain();
  boost::beast::tcp_stream& socket();

  boost::beast::ssl_stream<boost::beast::tcp_stream> stream_;
  CollectorService& service_;
  const CollectorServer::Options& options_;
  boost::asio::thread_pool& workers_;
  std::shared_ptr<void> slot_;

  boost::beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::optional<AdmittedRequest> admitted_;
  CollectorBodySpool spool_;
  std::unique_ptr<char[]> chunk_;  // only while a body is read
  Clock::time_point bodyStart_;
  // Counted against the head limit: the head, its chunk extensions and trailer fields.
  std::size_t headBytes_ = 0;
  std::size_t headFields_ = 0;     // fields of the head; the trailer's come after them
  std::size_t bodyWireBytes_ = 0;  // the body as sent, chunk framing included
  std::function<void(std::uint64_t, boost::beast::string_view, boost::beast::error_code&)>
      chunkHeader_;  // the parser holds it by reference
  bool keepOpen_ = false;
  bool idle_ = true;  // waiting for a request of which nothing has arrived
  bool finishing_ = false;
  std::shared_ptr<void> answer_;  // the answer being written
  // For the access log.
  std::string client_;
  Clock::time_point requestStart_;
  std::uint64_t bodyBytes_ = 0;
  bool inRequest_ = false;
};

}  // namespace vexora::collector
