#include "transport/CollectorServer.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "service/CollectorService.hpp"
#include "store/CollectorMemoryBudget.hpp"
#include "transport/CollectorConnection.hpp"

namespace vexora::collector {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

std::string lastTlsError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown TLS error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

unsigned workerCount(unsigned wanted) {
  return wanted > 0 ? wanted : std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// What lives while the server does. Connections are owned by pending handlers of the I/O context
// and of the workers; what they use is declared before both, and the workers after the I/O
// context, so each handler is destroyed while everything it touches still lives.
class CollectorServer::State {
 public:
  State(CollectorService& service, const Options& options)
      : service(service),
        options(options),
        budget(options.bodyMemoryBytes),
        tls(asio::ssl::context::tls_server),
        acceptor(asio::make_strand(io)),
        retry(acceptor.get_executor()),
        workers(workerCount(options.workers)) {}

  void accept() {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      if (open >= options.maxConnections) {
        paused = true;  // resumed by the next connection that closes
        return;
      }
    }
    acceptor.async_accept(
        asio::make_strand(io), [this](boost::system::error_code error, tcp::socket socket) {
          if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
          if (error) {
            // Out of descriptors, most likely: try again shortly rather than spin.
            retry.expires_after(std::chrono::milliseconds(100));
            retry.async_wait([this](boost::system::error_code e) {
              if (!e) accept();
            });
            return;
          }
          std::uint64_t id;
          {
            std::lock_guard lock(mutex);
            ++open;
            id = nextId++;
          }
          std::shared_ptr<void> slot(nullptr, [this, id](void*) { release(id); });
          auto connection = std::make_shared<CollectorConnection>(
              std::move(socket), tls, service, options, workers, std::move(slot), budget);
          bool finishing;
          {
            std::lock_guard lock(mutex);
            live.emplace(id, connection);
            finishing = stopping;  // else stopGracefully() finds it among the live ones
          }
          connection->start();
          if (finishing) return connection->finish();
          accept();
        });
  }

  void release(std::uint64_t id) {
    std::lock_guard lock(mutex);
    --open;
    live.erase(id);
    if (open == 0) closed.notify_all();
    if (paused && !stopping) {
      paused = false;
      asio::post(acceptor.get_executor(), [this] { accept(); });
    }
  }

  std::size_t stopGracefully() {
    std::vector<std::weak_ptr<CollectorConnection>> serving;
    {
      std::lock_guard lock(mutex);
      stopping = true;
      for (const auto& [id, connection] : live) serving.push_back(connection);
    }
    asio::post(acceptor.get_executor(), [this] {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      retry.cancel();
    });
    for (const auto& connection : serving) {
      if (auto c = connection.lock()) c->finish();
    }
    std::size_t cut;
    {
      std::unique_lock lock(mutex);
      closed.wait_for(lock, options.stopGrace, [this] { return open == 0; });
      cut = open;
    }
    stop();
    return cut;
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    io.stop();
    workers.stop();
  }

  CollectorService& service;
  const Options& options;
  // Before the I/O context and the workers, whose pending handlers hold connections.
  CollectorMemoryBudget budget;
  std::mutex mutex;
  std::condition_variable closed;  // when the last connection has closed
  std::size_t open = 0;
  std::uint64_t nextId = 0;
  // Each open connection, to be finished when the server stops.
  std::map<std::uint64_t, std::weak_ptr<CollectorConnection>> live;
  bool paused = false;
  bool stopping = false;
  asio::ssl::context tls;
  asio::io_context io;
  // The I/O threads run until stop(), also while nothing is pending on them: with accepting
  // paused, a request may be with a worker only.
  asio::executor_work_guard<asio::io_context::executor_type> running = asio::make_work_guard(io);
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  asio::thread_pool workers;
};

namespace {

// A PEM file that cannot be read, or holds the other kind of block, is named with what to give
// instead; OpenSSL's own errors for these say neither.
bool checkPem(const std::string& kind, const std::string& file, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = kind + " file " + file + " cannot be read: " + std::strerror(errno);
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool hasKey = text.find("PRIVATE KEY-----") != std::string::npos;
  const bool hasCertificate = text.find("-----BEGIN CERTIFICATE-----") != std::string::npos;
  if (kind == "key" && hasCertificate && !hasKey) {
    error = "key file " + file + " holds a certificate, not a private key: give its key file";
    return false;
  }
  if (kind == "certificate" && hasKey && !hasCertificate) {
    error = "certificate file " + file + " holds a private key, not a certificate chain";
    return false;
  }
  return true;
}

// A numeric address as it stands, else a host name's first address.
asio::ip::address resolve(const std::string& name, boost::system::error_code& failure) {
  const auto address = asio::ip::make_address(name, failure);
  if (!failure) return address;
  asio::io_context io;
  tcp::resolver resolver(io);
  const auto found = resolver.resolve(name, "", tcp::resolver::passive, failure);
  if (!failure && found.empty()) failure = asio::error::host_not_found;
  if (failure) return {};
  return found.begin()->endpoint().address();
}

}  // namespace

CollectorServer::CollectorServer(CollectorService& service, Options options)
    : service_(service), options_(std::move(options)) {
  // Resolved here although the spool would do it too: a $TMPDIR that is no folder stops the
  // server at its start rather than failing every large body.
  if (options_.spoolFolder.empty()) {
    options_.spoolFolder = std::filesystem::temp_directory_path().string();
  }
}

CollectorServer::~CollectorServer() {
  if (state_) {
    state_->stop();
    state_->workers.join();
  }
}

bool CollectorServer::bind(std::string& error) {
  state_ = std::make_unique<State>(service_, options_);
  SSL_CTX* ctx = state_->tls.native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION);
  // A connection that waits between reads holds no TLS buffers.
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
  if (!checkPem("certificate", options_.certificateFile, error) ||
      !checkPem("key", options_.keyFile, error)) {
    return false;
  }
  if (SSL_CTX_use_certificate_chain_file(ctx, options_.certificateFile.c_str()) != 1) {
    error = "certificate " + options_.certificateFile + ": " + lastTlsError();
    return false;
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    error = "key " + options_.keyFile + ": " + lastTlsError();
    return false;
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    error = "key " + options_.keyFile + " is not the key of the certificate " +
            options_.certificateFile + ": give the key the certificate was made for";
    return false;
  }
  boost::system::error_code failure;
  const auto address = resolve(options_.address, failure);
  if (failure) {
    error = "address " + options_.address + " does not resolve (" + failure.message() +
            "): give an IP address of this machine, or 0.0.0.0 or :: for all";
    return false;
  }
  tcp::acceptor& acceptor = state_->acceptor;
  if (!failure) acceptor.open(address.is_v6() ? tcp::v6() : tcp::v4(), failure);
  if (!failure) acceptor.set_option(asio::socket_base::reuse_address(true), failure);
  if (!failure) acceptor.bind({address, static_cast<unsigned short>(options_.port)}, failure);
  if (!failure) acceptor.listen(asio::socket_base::max_listen_connections, failure);
  if (failure) {
    error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) + ": " +
            failure.message();
    if (failure == asio::error::access_denied && options_.port < 1024) {
      error += ": a port below 1024 needs the capability cap_net_bind_service (docs/deploy.md)";
    }
    return false;
  }
  port_ = acceptor.local_endpoint().port();
  return true;
}

void CollectorServer::run() {
  State& s = *state_;
  s.accept();
  // Handshakes and reads are short; a few threads carry every connection's I/O.
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency() / 2);
  std::vector<std::thread> io;
  for (unsigned i = 1; i < threads; ++i) io.emplace_back([&s] { s.io.run(); });
  s.io.run();
  for (std::thread& t : io) t.join();
}

void CollectorServer::stop() {
  if (state_) state_->stop();
}

std::size_t CollectorServer::stopGracefully() { return state_ ? state_->stopGracefully() : 0; }

std::size_t CollectorServer::bodyMemoryHeld() const { return state_ ? state_->budget.held() : 0; }

}  // namespace vexora::collector
