#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace vexora::collector {

class CollectorService;

// The HTTPS front of the collector: accepts connections and serves their requests through
// CollectorConnection, with a cap on what is open at once.
class CollectorServer {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::string certificateFile;
    std::string keyFile;
    // Largest body accepted, counted on the bytes as sent: a million-event offline backlog fits.
    std::size_t maxBodyBytes = 256u << 20;
    // From a connection's start, and from the first byte of each later request, to a whole head.
    std::chrono::milliseconds headTimeout{10'000};
    // How long an open connection may wait for its next request.
    std::chrono::milliseconds idleTimeout{60'000};
    // Once the head is read, a body has headTimeout, plus a second for each so many bytes.
    std::size_t minBodyBytesPerSecond = 16 * 1024;
    // Connections open at once; more wait in the listen backlog.
    std::size_t maxConnections = 4096;
    // Threads that check addresses and parse and store bodies; 0: one per core.
    unsigned workers = 0;
    // A body larger than this goes to an unnamed file in spoolFolder (empty: $TMPDIR or /tmp).
    std::size_t spoolMemoryBytes = 1u << 20;
    std::string spoolFolder;
    // Body bytes held in memory across all connections; bodies beyond it go to the file too.
    std::size_t bodyMemoryBytes = 64u << 20;
    // How long stopGracefully() lets requests in flight finish.
    std::chrono::milliseconds stopGrace{10'000};
  };

  CollectorServer(CollectorService& service, Options options);
  ~CollectorServer();
  CollectorServer(const CollectorServer&) = delete;
  CollectorServer& operator=(const CollectorServer&) = delete;

  // Loads the certificate and key and binds; false with the reason in `error`.
  bool bind(std::string& error);
  // The bound port; valid after a successful bind().
  int port() const { return port_; }
  // Serves until stop(); call once, after bind().
  void run();
  // Ends run(), also when called before run() starts. Thread-safe; not async-signal-safe.
  void stop();
  // Stops accepting, closes the connections that wait for a request, lets those serving one
  // answer it for up to Options::stopGrace, then ends run() as stop() does. Blocks until then;
  // gives the number of connections still open that it cut. Thread-safe.
  std::size_t stopGracefully();
  // Body bytes the connections hold in memory now.
  std::size_t bodyMemoryHeld() const;

 private:
  class State;
  CollectorService& service_;
  Options options_;
  std::unique_ptr<State> state_;
  int port_ = 0;
};

}  // namespace vexora::collector
