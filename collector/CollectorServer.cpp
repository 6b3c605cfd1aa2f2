#include "CollectorServer.hpp"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CollectorService.hpp"

namespace vexora::collector {

// The library's server, with a stop that also works before the accept loop has started.
class CollectorServer::Server : public httplib::SSLServer {
 public:
  using httplib::SSLServer::SSLServer;

  void closeListener() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }
  }
};

namespace {

std::string lastTlsError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown TLS error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

const char* reasonFor(int status) {
  switch (status) {
    case 400: return "malformed request";
    case 404: return "no such endpoint";
    case 405: return "method not allowed";
    case 413: return "body too large";
    case 414: return "address too long";
    default: return status >= 500 ? "server error" : "request refused";
  }
}

void answer(httplib::Response& res, const CollectorAnswer& a) {
  res.status = a.status;
  res.set_content(a.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json");
}

}  // namespace

CollectorServer::CollectorServer(CollectorService& service, Options options)
    : service_(service), options_(std::move(options)) {}

CollectorServer::~CollectorServer() = default;

bool CollectorServer::bind(std::string& error) {
  std::string tlsError;
  server_ = std::make_unique<Server>([&](SSL_CTX& ctx) {
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION);
    if (SSL_CTX_use_certificate_chain_file(&ctx, options_.certificateFile.c_str()) != 1) {
      tlsError = "certificate " + options_.certificateFile + ": " + lastTlsError();
      return false;
    }
    if (SSL_CTX_use_PrivateKey_file(&ctx, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(&ctx) != 1) {
      tlsError = "key " + options_.keyFile + ": " + lastTlsError();
      return false;
    }
    return true;
  });
  if (!server_->is_valid()) {
    error = tlsError.empty() ? "cannot set up TLS" : tlsError;
    return false;
  }

  Server& s = *server_;
  s.set_payload_max_length(options_.maxBodyBytes);
  // The library sends one request every 30 seconds at most; an idle connection held open would
  // only keep a worker, and a stop, waiting for it.
  s.set_keep_alive_max_count(1);
  // Refuse an announced oversized body before the client sends it.
  s.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string length = req.get_header_value("Content-Length");
    if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos &&
        (length.size() > 18 || std::stoull(length) > options_.maxBodyBytes)) {
      res.status = 413;
      return 413;
    }
    return 100;
  });
  // Statuses that the server library sets itself get a JSON body like every other refusal.
  s.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        answer(res, CollectorService::refusal(res.status, reasonFor(res.status)));
        return httplib::Server::HandlerResponse::Handled;
      }));
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    answer(res, CollectorService::refusal(500, "server error"));
  });
  const std::pair<const char*, CollectorEndpoint> routes[] = {
      {"/intf/a/1/new", CollectorEndpoint::registration},
      {"/intf/a/1/log", CollectorEndpoint::batch},
      {"/intf/a/1/fcmtoken", CollectorEndpoint::token}};
  for (const auto& [path, endpoint] : routes) {
    s.Post(path, [this, endpoint = endpoint](const httplib::Request& req, httplib::Response& res) {
      // The body is read as sent: the library labels its plain body "gzip deafult", a coding
      // the server library does not know and so leaves alone.
      answer(res, service_.handle(endpoint, req.get_header_value("Host"), req.target, req.body));
    });
  }

  if (options_.port == 0) {
    port_ = s.bind_to_any_port(options_.address);
  } else if (s.bind_to_port(options_.address, options_.port)) {
    port_ = options_.port;
  } else {
    port_ = -1;
  }
  if (port_ <= 0) {
    error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port);
    return false;
  }
  return true;
}

void CollectorServer::run() { server_->listen_after_bind(); }

void CollectorServer::stop() {
  if (server_) server_->closeListener();
}

}  // namespace vexora::collector
