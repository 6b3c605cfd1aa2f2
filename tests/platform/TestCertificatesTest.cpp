#include <gtest/gtest.h>
#include <httplib.h>

#include "support/ScriptedHttpsServer.hpp"
#include "support/TestCertificates.hpp"

using vexora::test::ScriptedHttpsServer;
using vexora::test::TestCertificates;

namespace {

httplib::Result postThrough(const std::string& caFile, int port) {
  httplib::SSLClient client("127.0.0.1", port);
  client.set_ca_cert_path(caFile.c_str());
  client.enable_server_certificate_verification(true);
  return client.Post("/x", "{}", "application/json");
}

}  // namespace

// The server certificate verifies against its own authority and no other, so tests of trust
// failures can rely on a second set.
TEST(TestCertificatesTest, ServerCertificateVerifiesOnlyAgainstItsAuthority) {
  const TestCertificates& shared = TestCertificates::shared();
  TestCertificates other;
  ASSERT_NE(shared.caCertFile(), other.caCertFile());

  ScriptedHttpsServer server;
  server.reply({201, "{\"ok\":true}", "application/json"});
  auto trusted = postThrough(shared.caCertFile(), server.port());
  ASSERT_TRUE(trusted) << httplib::to_string(trusted.error());
  EXPECT_EQ(trusted->status, 201);
  EXPECT_EQ(trusted->body, "{\"ok\":true}");

  auto untrusted = postThrough(other.caCertFile(), server.port());
  EXPECT_FALSE(untrusted);
  EXPECT_EQ(server.requestCount(), 1u);
}
