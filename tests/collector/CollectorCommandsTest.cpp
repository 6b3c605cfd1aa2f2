// The vexora-collector program itself, run as a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>

#include "CollectorTestServer.hpp"
#include "api/MessageEncryption.hpp"
#include "support/TestCertificates.hpp"

extern char** environ;

namespace vexora::collector::test {
namespace {

using nlohmann::json;

// A running child with its standard output and error on pipes.
class Child {
 public:
  Child(std::vector<std::string> args, const std::string& password) {
    args.insert(args.begin(), VEXORA_COLLECTOR_PROGRAM);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "VEXORA_DEVICE_ID_PASSWORD=", 26) != 0) env.emplace_back(*e);
    }
    env.push_back("VEXORA_DEVICE_ID_PASSWORD=" + password);
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
      throw std::runtime_error("spawn failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  // One line of standard output, without its end; "" at end of output.
  std::string readLine() {
    std::string line;
    char c = 0;
    while (read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  static std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  void signal(int sig) { kill(pid_, sig); }
  // Waits for the end; the exit status, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string out() { return readAll(out_); }
  std::string err() { return readAll(err_); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result run(std::vector<std::string> args) {
  Child child(std::move(args), "v");
  Result r;
  r.out = child.out();
  r.err = child.err();
  r.status = child.wait();
  return r;
}

class CollectorCommandsTest : public ::testing::Test {
 protected:
  std::string db() const { return (folder_.path() / "c.sqlite").string(); }
  TemporaryFolder folder_;
};

TEST_F(CollectorCommandsTest, AddAppSetMiscAndDump) {
  const Result added = run({"add-app", "--db", db(), "--name", "demo", "--custom-two", "x y"});
  ASSERT_EQ(added.status, 0) << added.err;
  const std::string key = added.out.substr(0, added.out.find('\n'));
  EXPECT_TRUE(std::regex_match(key, std::regex("[a-z][a-z0-9]{19}"))) << key;

  EXPECT_EQ(run({"set-misc", "--db", db(), "--app", key, "--custom-one=first"}).status, 0);
  const Result unknown = run({"set-misc", "--db", db(), "--app", "nosuchapp", "--custom-one", "a"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("nosuchapp"), std::string::npos);

  const Result dumped = run({"dump", "--db", db()});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  const json held = json::parse(dumped.out);
  ASSERT_EQ(held["apps"].size(), 1u);
  EXPECT_EQ(held["apps"][0]["appKey"], key);
  EXPECT_EQ(held["apps"][0]["name"], "demo");
  EXPECT_EQ(held["apps"][0]["misc"]["custom_one"], "first");
  EXPECT_EQ(held["apps"][0]["misc"]["custom_two"], "x y");
}

TEST_F(CollectorCommandsTest, HelpOnEveryCommandAndUsageErrors) {
  for (const char* command : {"serve", "add-app", "set-misc", "dump"}) {
    const Result help = run({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_EQ(help.out.rfind(std::string("usage: vexora-collector ") + command, 0), 0u) << help.out;
  }
  EXPECT_EQ(run({"--help"}).status, 0);
  EXPECT_EQ(run({}).status, 2);
  EXPECT_EQ(run({"frobnicate"}).status, 2);
  EXPECT_EQ(run({"dump", "--db"}).status, 2);
  EXPECT_EQ(run({"dump", "--colour", "red"}).status, 2);
  EXPECT_EQ(run({"serve", "--db", db()}).status, 2);
  const Result missing = run({"dump", "--db", db()});  // read-only: never creates a database
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(std::filesystem::exists(db()));
}

TEST_F(CollectorCommandsTest, ServeAnswersUntilSignalledAndUsesThePasswordSetting) {
  const auto& certificates = vexora::test::TestCertificates::shared();
  const std::string key = run({"add-app", "--db", db()}).out.substr(0, 20);
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    Child serve({"serve", "--db", db(), "--cert", certificates.serverCertFile(), "--key",
                 certificates.serverKeyFile(), "--port", "0"},
                "k");
    const std::string line = serve.readLine();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")))
        << line << serve.err();
    const std::string host = key + ".collector.localhost:" + m[1].str();
    auto address = [&](const std::string& password) {
      return "https://" + host + "/intf/a/1/new?appkey=" + key +
             "&sdkversion=4.1.0&Appversion=1&deviceId=" + encryptMessage("dev", password).value();
    };
    EXPECT_EQ(postOnce(address("k"), registrationBody().dump()).status, 200);
    EXPECT_EQ(postOnce(address("v"), registrationBody().dump()).status, 403);
    serve.signal(sig);
    EXPECT_EQ(serve.wait(), 0);
  }
}

TEST_F(CollectorCommandsTest, ServeRefusesACertificateItCannotLoad) {
  const Result r = run({"serve", "--db", db(), "--cert", db() + ".missing", "--key",
                        db() + ".missing", "--port", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("certificate"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vexora::collector::test
