/*
 * Generates a P-256 authority key with a self-signed authority certificate, then a second P-256
 * key with a server certificate signed by that authority, and writes the authority certificate,
 * server certificate and server key as PEM files into a fresh mkdtemp directory. makeCert builds
 * each certificate, addExtension attaches X.509v3 extensions in the signer's context, and check
 * turns a failed step into std::runtime_error. shared() builds one set per process, exports the
 * authority path and registers an exit hook that deletes the directory.
 */
#include "support/TestCertificates.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexora::test {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what + " failed");
}

Key makeKey() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The signer's certificate goes in the context because "keyid:always" reads the issuer's subject
  // key identifier; for a self-signed certificate the signer is the certificate itself.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "certificate extension");
  // X509_add_ext stores its own copy, so the local extension is freed right after.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by `issuerKey` under `issuer` (itself when null).
Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
              bool isAuthority) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  // The value 2 selects X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  // Sixteen random bytes give each run its own 128-bit serial.
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  serial[0] &= 0x7f;  // positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // notBefore is one hour back to tolerate clock skew; notAfter is 7 × 24 × 3600 = 604800 seconds
  // ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("vexora tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // The authority gets a subject key identifier too, which is what the server's "keyid:always"
  // authority key identifier copies.
  addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (isAuthority) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), signer, NID_subject_alt_name,
                 "DNS:*.collector.localhost,DNS:collector.localhost,IP:127.0.0.1");
  }
  check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
  return cert;
}

void writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "opening a certificate file");
  bool ok = cert ? PEM_write_X509(f, cert) == 1
                 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose runs even after a failed write, and a failing close, which flushes buffered data, also
  // fails the call.
  ok = std::fclose(f) == 0 && ok;
  check(ok, "writing a certificate file");
}

std::string makeTempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vexora-certs-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable NUL-terminated buffer rather than
  // the string's data.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  check(mkdtemp(buf.data()) != nullptr, "mkdtemp");
  return buf.data();
}

}  // namespace

TestCertificates::TestCertificates() : directory_(makeTempDirectory()) {
  caCertFile_ = directory_ + "/ca.pem";
  certFile_ = directory_ + "/server.pem";
  keyFile_ = directory_ + "/server-key.pem";
  Key caKey = makeKey();
  Cert ca = makeCert(caKey.get(), "vexora test authority", nullptr, nullptr, true);
  Key serverKey = makeKey();
  Cert server = makeCert(serverKey.get(), "collector.localhost", ca.get(), caKey.get(), false);
  // A null certificate makes writePem write the private key instead.
  writePem(caCertFile_, ca.get(), nullptr);
  writePem(certFile_, server.get(), nullptr);
  writePem(keyFile_, nullptr, serverKey.get());
}

TestCertificates::~TestCertificates() {
  // Errors are swallowed so the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

const TestCertificates& TestCertificates::shared() {
  // The lambda runs once, on first call, under static initialisation.
  static auto* shared = [] {
    auto* certs = new TestCertificates;
    setenv("VEXORA_CA_FILE", certs->caCertFile().c_str(), 1);
    // The exit hook calls shared() again, which returns the instance already built instead of
    // making another.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(TestCertificates::shared().directory(), ignored);
    });
    return certs;
  }();
  return *shared;
}

}  // namespace vexora::test
