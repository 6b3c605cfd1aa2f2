/*
 * The command-line entry point. run() sends the first argument to serve, add-app, set-misc or
 * dump, and prints usage or the version when asked. Each command parses its own set of option
 * names and prints its help when asked. Each command returns 2 for a usage error, 1 for a failure
 * at run time and 0 on success. run() turns any exception that escapes a command into exit code 1.
 * serve builds ServeSettings from positive-number options, opens the store, binds the HTTPS server
 * and serves, while one thread waits for SIGINT or SIGTERM to stop it gracefully.
 */
#include "cli/CollectorCommands.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>
#include <type_traits>
#include <variant>

#include "cli/CollectorOptions.hpp"
#include "core/VXSettings.hpp"
#include "core/VX_API.hpp"
#include "service/CollectorService.hpp"
#include "store/CollectorStore.hpp"
#include "store/SqliteStatement.hpp"
#include "transport/CollectorServer.hpp"

namespace vexora::collector {
namespace {

constexpr const char* kUsage =
    "usage: vexora-collector <command> [options]\n"
    "commands:\n"
    "  serve      serve the collector endpoints over HTTPS\n"
    "  add-app    register an app and print its new app key\n"
    "  set-misc   set the texts an app's batch answers carry\n"
    "  dump       print everything the database holds, as JSON\n"
    "Run 'vexora-collector <command> --help' for the options of a command,\n"
    "'vexora-collector --version' for its version.\n";

constexpr const char* kServeHelp =
    "usage: vexora-collector serve --db FILE --cert FILE --key FILE [--address ADDR] [--port N]\n"
    "                              [limits]\n"
    "  --db FILE                 SQLite database (created when missing; its folder must exist)\n"
    "  --cert FILE               PEM certificate chain for the collector host names\n"
    "  --key FILE                PEM private key of the certificate\n"
    "  --address ADDR            address to listen on (default 127.0.0.1)\n"
    "  --port N                  port to listen on; 0 picks a free one (default 8443)\n"
    "limits:\n"
    "  --max-body-bytes N        largest request body, as sent (default 268435456)\n"
    "  --head-timeout SECONDS    to send a request head, from connecting or from its first\n"
    "                            byte (default 10)\n"
    "  --min-body-rate N         bytes a second a body must average after the head timeout's\n"
    "                            grace (default 16384)\n"
    "  --idle-timeout SECONDS    an open connection's wait for its next request (default 60)\n"
    "  --max-connections N       connections open at once; more wait to be accepted (default 4096)\n"
    "  --workers N               threads that check, parse and store requests (default: cores)\n"
    "  --max-batch-records N     events, sessions and steps one batch may hold (default 10000000)\n"
    "  --spool-dir DIR           folder for bodies over 1 MiB while they arrive and for a batch's\n"
    "                            records while they are stored (default $TMPDIR or /tmp)\n"
    "  --body-memory-bytes N     body bytes held in memory across all connections; more go to\n"
    "                            the spool folder (default 67108864)\n"
    "  --stop-timeout SECONDS    on SIGINT or SIGTERM, how long requests in flight may take to\n"
    "                            finish (default 10)\n"
    "Prints 'listening on ADDR:PORT' once ready, then a line per request: UTC time, client,\n"
    "method, endpoint, status (or 'cut'), body bytes, duration, a refusal's reason.\n"
    "SIGINT or SIGTERM stops it: it stops accepting, closes idle connections, answers the\n"
    "requests in flight, then exits.\n"
    "The device-id password is $VEXORA_DEVICE_ID_PASSWORD, else the build's default.\n";

constexpr const char* kMiscOptions =
    "  --custom-one TEXT ... --custom-five TEXT   texts of \"custom_one\" .. \"custom_five\"\n";

// Same order as kMiscNames and the MiscChanges slots, so flag i sets text i.
const char* const kMiscFlags[] = {"custom-one", "custom-two", "custom-three", "custom-four",
                                  "custom-five"};

// Usage errors exit with 2, kept apart from 1 for failures at run time. The command's help follows
// the message.
int usageError(const std::string& message, const char* help) {
  std::cerr << "vexora-collector: " << message << '\n' << help;
  return 2;
}

// An absent flag leaves its slot empty, which keeps that app text unchanged.
MiscChanges miscFrom(const CollectorOptions& options) {
  MiscChanges misc;
  for (std::size_t i = 0; i < misc.size(); ++i) misc[i] = options.value(kMiscFlags[i]);
  return misc;
}

// Adds the five misc flag names to a command's accepted option names.
std::set<std::string, std::less<>> withMisc(std::set<std::string, std::less<>> names) {
  for (const char* flag : kMiscFlags) names.insert(flag);
  return names;
}

// Only 1 to 18 decimal digits are accepted, so the value stays below 10^18 and stoull can neither
// throw nor overflow. A sign, blank or empty text gives nothing. Zero passes here, and callers
// that need a positive value refuse it.
std::optional<unsigned long long> number(const std::string& text) {
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoull(text);
}

// What serve sets up from its options: the server, and the batch reader behind the service.
struct ServeSettings {
  CollectorServer::Options server;
  CollectorBatchReader::Options batch;
};

// A positive whole-number option of serve and the setting it sets; a time is given in seconds.
// Unset, the default stands.
struct PositiveOption {
  const char* name;
  // Each alternative points to a member of one of the two option structs, and its type decides how
  // setPositive converts the number.
  std::variant<std::size_t CollectorServer::Options::*,
               std::chrono::milliseconds CollectorServer::Options::*,
               unsigned CollectorServer::Options::*, std::size_t CollectorBatchReader::Options::*>
      field;
};

// serve applies these in order, and only max-batch-records sets the batch reader's options instead
// of the server's.
constexpr PositiveOption kPositiveOptions[] = {
    {"max-body-bytes", &CollectorServer::Options::maxBodyBytes},
    {"head-timeout", &CollectorServer::Options::headTimeout},
    {"min-body-rate", &CollectorServer::Options::minBodyBytesPerSecond},
    {"idle-timeout", &CollectorServer::Options::idleTimeout},
    {"max-connections", &CollectorServer::Options::maxConnections},
    {"workers", &CollectorServer::Options::workers},
    {"body-memory-bytes", &CollectorServer::Options::bodyMemoryBytes},
    {"stop-timeout", &CollectorServer::Options::stopGrace},
    {"max-batch-records", &CollectorBatchReader::Options::maxRecords}};

// Picks the struct inside settings from the member pointer's class, at compile time. Any class
// other than the server options is taken to be the batch options.
template <class Owner, class Field>
Owner& ownerOf(Field Owner::*, ServeSettings& settings) {
  if constexpr (std::is_same_v<Owner, CollectorServer::Options>) {
    return settings.server;
  } else {
    return settings.batch;
  }
}

// False when the option is given and is not a positive number.
bool setPositive(const CollectorOptions& options, const PositiveOption& option,
                 ServeSettings& settings) {
  const auto text = options.value(option.name);
  // An absent option keeps the default and counts as valid.
  if (!text) return true;
  const auto given = number(*text);
  // A present option that is zero or not a number fails, and no field is touched.
  if (!given || *given == 0) return false;
  std::visit(
      [&](auto field) {
        auto& target = ownerOf(field, settings).*field;
        using Target = std::remove_reference_t<decltype(target)>;
        if constexpr (std::is_same_v<Target, std::chrono::milliseconds>) {
          // A number of seconds becomes milliseconds, so 10 gives 10000 ms.
          target = std::chrono::seconds(*given);
        } else if constexpr (std::is_same_v<Target, unsigned>) {
          // An unsigned field is capped at 1024, so 5000 becomes 1024.
          target = static_cast<unsigned>(std::min<unsigned long long>(*given, 1024));  // threads
        } else {
          // Every other field takes the number as given.
          target = static_cast<Target>(*given);
        }
      },
      option.field);
  return true;
}

// The collector makes its database file but not the folder it goes in, which wants an owner.
bool databaseFolderExists(const std::string& db) {
  const std::filesystem::path folder = std::filesystem::path(db).parent_path();
  // A bare file name has an empty parent, meaning the current folder, and counts as present.
  if (folder.empty() || std::filesystem::is_directory(folder)) return true;
  std::cerr << "vexora-collector: the database's folder " << folder.string()
            << " does not exist: create it, writable by the user the collector runs as\n";
  return false;
}

// Each open connection takes a descriptor: allow as many as the hard limit does.
void raiseOpenFileLimit() {
  rlimit limit{};
  // Only the soft limit is raised, up to the hard limit. Failure of either call is ignored and the
  // old limit stays.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int CollectorCommands::run(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  // Asked-for help goes to standard output with 0, while a missing command goes to standard error
  // with 2.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << "vexora-collector " << VX_API::kSDK_VERSION_NO << '\n';
    return 0;
  }
  // Each command sees only its own options, without the command word.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    // Only the commands run inside the try, so an exception from any of them, store errors
    // included, gives one message and exit code 1.
    if (args[0] == "serve") return serve(rest);
    if (args[0] == "add-app") return addApp(rest);
    if (args[0] == "set-misc") return setMisc(rest);
    if (args[0] == "dump") return dump(rest);
  } catch (const std::exception& e) {
    std::cerr << "vexora-collector: " << e.what() << '\n';
    return 1;
  }
  // Reached only when no command name matched.
  return usageError("unknown command: " + args[0], kUsage);
}

int CollectorCommands::serve(const std::vector<std::string>& args) {
  std::string error;
  const auto options = CollectorOptions::parse(
      args,
      {"db", "cert", "key", "address", "port", "max-body-bytes", "head-timeout", "min-body-rate",
       "idle-timeout", "max-connections", "workers", "spool-dir", "body-memory-bytes",
       "stop-timeout", "max-batch-records"},
      error);
  if (!options) return usageError(error, kServeHelp);
  if (options->help()) {
    std::cout << kServeHelp;
    return 0;
  }
  const auto db = options->value("db");
  const auto cert = options->value("cert");
  const auto key = options->value("key");
  if (!db || !cert || !key) return usageError("serve needs --db, --cert and --key", kServeHelp);
  // Port defaults to 8443. 0 to 65535 is accepted, and 0 asks the server for any free port.
  const auto port = number(options->valueOr("port", "8443"));
  if (!port || *port > 65535) return usageError("--port must be 0 to 65535", kServeHelp);
  ServeSettings settings;
  // Stops at the first bad option and names it in the error.
  for (const PositiveOption& option : kPositiveOptions) {
    if (!setPositive(*options, option, settings)) {
      return usageError(std::string("--") + option.name + " must be a positive number", kServeHelp);
    }
  }
  CollectorServer::Options& serverOptions = settings.server;
  CollectorBatchReader::Options& batchOptions = settings.batch;
  // An absent --spool-dir gives an empty text, which is passed on unchanged to both server and
  // batch reader.
  serverOptions.spoolFolder = options->valueOr("spool-dir", "");
  if (!databaseFolderExists(*db)) return 1;
  batchOptions.spoolFolder = serverOptions.spoolFolder;
  // Raised before the server is built or accepts anything, so every connection can count on the
  // higher limit.
  raiseOpenFileLimit();

  // Signals are taken by one waiting thread; every other thread, the server's pool included,
  // inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The mask is set before the store, service, server and watcher exist, because threads inherit
  // it when they are made. sigwait in the watcher then takes these signals instead of the default
  // action ending the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a socket the peer has closed then returns an error instead of raising SIGPIPE.
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the process

  CollectorStore store(*db);
  // The library's own setting, so that both sides fall back to the same build default.
  CollectorService service(store, VXSettings::deviceIdPassword(), batchOptions);
  serverOptions.address = options->valueOr("address", "127.0.0.1");
  serverOptions.port = static_cast<int>(*port);
  serverOptions.certificateFile = *cert;
  serverOptions.keyFile = *key;
  serverOptions.accessLog = &std::cout;
  CollectorServer server(service, serverOptions);
  if (!server.bind(error)) {
    std::cerr << "vexora-collector: " << error << '\n';
    return 1;
  }

  // Tells the main thread whether run() ended because of a signal.
  std::atomic<bool> signalled{false};
  std::thread watcher([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    signalled = true;
    // Whole seconds from the millisecond count, rounded down, so 10000 prints 10.
    const long long grace = serverOptions.stopGrace.count() / 1000;
    std::cout << "stopping on " << (signal == SIGINT ? "SIGINT" : "SIGTERM")
              << ": no longer accepting; requests in flight have " << grace << " s to finish"
              << std::endl;
    // Returns how many connections were still busy when the grace ran out and had to be cut.
    const std::size_t cut = server.stopGracefully();
    if (cut == 0) {
      std::cout << "stopped: every request in flight was answered" << std::endl;
    } else {
      std::cout << "stopped: cut " << cut << " connection(s) still busy after " << grace << " s"
                << std::endl;
    }
  });
  // Printed only after a successful bind, so the port shown is the one actually bound, including
  // one picked for port 0.
  std::cout << "listening on " << serverOptions.address << ':' << server.port() << std::endl;
  // Blocks until the watcher's stop, or any other end of serving, returns it.
  server.run();
  // If run() returned without a signal, the watcher is still in sigwait. SIGTERM sent to that
  // thread wakes it, it goes through its stop path, and join can then complete.
  if (!signalled) pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  return 0;
}

int CollectorCommands::addApp(const std::vector<std::string>& args) {
  static const std::string help =
      std::string(
          "usage: vexora-collector add-app --db FILE [--name NAME] [misc texts]\n"
          "  --db FILE     SQLite database (created when missing; its folder must exist)\n"
          "  --name NAME   a name for people reading the dump\n") +
      kMiscOptions + "Prints the new app key.\n";
  std::string error;
  const auto options = CollectorOptions::parse(args, withMisc({"db", "name"}), error);
  if (!options) return usageError(error, help.c_str());
  if (options->help()) {
    std::cout << help;
    return 0;
  }
  const auto db = options->value("db");
  if (!db) return usageError("add-app needs --db", help.c_str());
  // Checked before the store opens, because opening creates the file but not its folder.
  if (!databaseFolderExists(*db)) return 1;
  CollectorStore store(*db);
  // The key goes alone to standard output, flushed, so a script can read it.
  std::cout << store.addApp(options->valueOr("name", ""), miscFrom(*options)) << std::endl;
  return 0;
}

int CollectorCommands::setMisc(const std::vector<std::string>& args) {
  static const std::string help =
      std::string(
          "usage: vexora-collector set-misc --db FILE --app KEY [misc texts]\n"
          "  --db FILE     SQLite database\n"
          "  --app KEY     the app key\n") +
      kMiscOptions;
  std::string error;
  const auto options = CollectorOptions::parse(args, withMisc({"db", "app"}), error);
  if (!options) return usageError(error, help.c_str());
  if (options->help()) {
    std::cout << help;
    return 0;
  }
  const auto db = options->value("db");
  const auto app = options->value("app");
  if (!db || !app) return usageError("set-misc needs --db and --app", help.c_str());
  // The file is checked first because opening the store read-write would create a new, empty
  // database.
  if (!std::filesystem::exists(*db)) {
    std::cerr << "vexora-collector: no database at " << *db
              << ": give the file that add-app made\n";
    return 1;
  }
  CollectorStore store(*db);
  // False from the store means no app has this key, and no text is changed.
  if (!store.setMisc(*app, miscFrom(*options))) {
    std::cerr << "vexora-collector: no app with the key " << *app << '\n';
    return 1;
  }
  return 0;
}

int CollectorCommands::dump(const std::vector<std::string>& args) {
  static const char* help =
      "usage: vexora-collector dump --db FILE\n"
      "  --db FILE     SQLite database, opened read-only\n"
      "Prints apps, installations with their tokens, batches, events, sessions and flow steps.\n";
  std::string error;
  const auto options = CollectorOptions::parse(args, {"db"}, error);
  if (!options) return usageError(error, help);
  if (options->help()) {
    std::cout << help;
    return 0;
  }
  const auto db = options->value("db");
  if (!db) return usageError("dump needs --db", help);
  // Read-only mode, so a missing database is not created and an existing one is not changed.
  CollectorStore store(*db, CollectorStore::Mode::readOnly);
  // Two-space indent. Invalid UTF-8 in stored texts is replaced instead of making the dump throw.
  std::cout << store.dump().dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
            << std::endl;
  return 0;
}

}  // namespace vexora::collector
