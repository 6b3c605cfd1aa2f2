#pragma once
#include <string>

namespace vexora::test {

// A throwaway certificate authority and a server certificate it signed, valid for
// "*.collector.localhost", "collector.localhost" and 127.0.0.1, written as PEM files into a new
// temporary directory. Made at test time so that nothing secret is ever committed.
class TestCertificates {
 public:
  // Makes a fresh authority (with its own key) and server certificate. Throws on failure.
  TestCertificates();
  // Removes the directory and its files.
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  // One set per process, made at first use, with VEXORA_CA_FILE set to its authority's
  // certificate so that the HTTP client trusts it. Call it before the process's first request:
  // the client reads VEXORA_CA_FILE once. Never destroyed; its files are removed at exit.
  static const TestCertificates& shared();

  const std::string& directory() const { return directory_; }
  const std::string& caCertFile() const { return caCertFile_; }    // the authority, PEM
  const std::string& serverCertFile() const { return certFile_; }  // the server's, PEM
  const std::string& serverKeyFile() const { return keyFile_; }    // the server's key, PEM

 private:
  std::string directory_;
  std::string caCertFile_;
  std::string certFile_;
  std::string keyFile_;
};

}  // namespace vexora::test
