#pragma once
#include <cstddef>
#include <memory>
#include <string>

namespace vexora::collector {

class CollectorService;

// The HTTPS front of the collector: routes the three endpoints to the service, caps the body size
// and turns every refusal of its own (unknown path, body too large) into a JSON answer.
class CollectorServer {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::string certificateFile;
    std::string keyFile;
    std::size_t maxBodyBytes = 32u << 20;  // a long offline backlog still fits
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

 private:
  class Server;
  CollectorService& service_;
  Options options_;
  std::unique_ptr<Server> server_;
  int port_ = 0;
};

}  // namespace vexora::collector
