#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/CollectorService.hpp"
#include "store/CollectorStore.hpp"
#include "support/HttpsPost.hpp"
#include "transport/CollectorServer.hpp"

namespace vexora::collector::test {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Plain HTTPS posts through libcurl, as for every test.
using vexora::test::HttpAnswer;
using vexora::test::postOnce;

// One TLS connection to the collector, written and read byte for byte, for what a plain client
// would not send: slow or partial heads, chunked or coded bodies, several requests in turn.
class RawConnection {
 public:
  // Connects to the loopback port; with `handshake` false it stays plain TCP and silent.
  explicit RawConnection(int port, bool handshake = true);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False once the server has closed the connection.
  bool send(std::string_view bytes);
  // The next answer: its status (0 when the connection ended first) and body.
  HttpAnswer answer();
  // Whether the server closes the connection within `limit`, reading and dropping what it sends.
  bool closedWithin(std::chrono::milliseconds limit);

 private:
  struct Socket;
  std::unique_ptr<Socket> socket_;
};

// A POST head for `url` as the library writes it; `fields` are further lines, each ending in CRLF.
std::string postHead(const std::string& url, std::string_view fields);

// The collector, in this process, on a free loopback port, over a real SQLite file in a fresh
// folder, with the password "v".
class CollectorTestServer {
 public:
  explicit CollectorTestServer(std::size_t maxBodyBytes = 1u << 20,
                               CollectorStore::Options storeOptions = {});
  // With the server and store options given; the certificate and key are the test ones.
  explicit CollectorTestServer(CollectorServer::Options options,
                               CollectorStore::Options storeOptions = {});
  ~CollectorTestServer();

  CollectorStore& store() { return *store_; }
  CollectorServer& server() { return *server_; }
  int port() const { return server_->port(); }
  std::filesystem::path databaseFile() const { return folder_.path() / "collector.sqlite"; }

  // "https://<label>.collector.localhost:<port>/intf/a/1/<endpoint>?<query>"
  std::string url(std::string_view label, std::string_view endpoint, std::string_view query) const;
  // The address the library writes: app key in host and query, versions, user id unless
  // registering, the device id encrypted under "v".
  std::string address(std::string_view appKey, std::string_view endpoint, std::string_view userId,
                      std::string_view deviceId) const;

 private:
  TemporaryFolder folder_;
  std::unique_ptr<CollectorStore> store_;
  std::unique_ptr<CollectorService> service_;
  std::unique_ptr<CollectorServer> server_;
  std::thread thread_;
};

// Bodies as the library sends them.
nlohmann::json registrationBody();
nlohmann::json batchBody(std::vector<nlohmann::json> events, std::vector<nlohmann::json> sessions,
                         std::vector<std::string> flows, std::string_view tickTime = "10:00:00");
nlohmann::json event(std::string_view name, int count, std::string_view time = "09:59:30");
nlohmann::json session(std::string_view time, std::string_view duration);

}  // namespace vexora::collector::test
