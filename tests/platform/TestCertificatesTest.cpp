/*
 * Verifies the test TLS material. A client trusting the shared authority completes a POST to a
 * ScriptedHttpsServer, while a client trusting a second, separately made authority gets no status.
 */
#include <gtest/gtest.h>

#include "support/HttpsPost.hpp"
#include "support/ScriptedHttpsServer.hpp"
#include "support/TestCertificates.hpp"

using vexora::test::HttpAnswer;
using vexora::test::ScriptedHttpsServer;
using vexora::test::TestCertificates;

namespace {

// postOnce reports status 0 with an error text when the request fails, which the untrusted case
// relies on.
HttpAnswer postThrough(const std::string& caFile, int port) {
  return vexora::test::postOnce("https://127.0.0.1:" + std::to_string(port) + "/x", "{}",
                                {"Content-Type: application/json"}, caFile);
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
  const HttpAnswer trusted = postThrough(shared.caCertFile(), server.port());
  ASSERT_NE(trusted.status, 0) << trusted.error;
  EXPECT_EQ(trusted.status, 201);
  EXPECT_EQ(trusted.body, "{\"ok\":true}");

  const HttpAnswer untrusted = postThrough(other.caCertFile(), server.port());
  EXPECT_EQ(untrusted.status, 0);
  // Only the trusted request reached the server; the failed handshake never produced a request.
  EXPECT_EQ(server.requestCount(), 1u);
}
