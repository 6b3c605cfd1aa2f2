// Writes a throwaway certificate authority and a collector certificate for
// "*.collector.localhost" into a folder, for the demo: write_test_certificates <folder>
// Files: ca.pem (trust it through VEXORA_CA_FILE), server.pem, server-key.pem.
#include <filesystem>
#include <iostream>

#include "support/TestCertificates.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::cerr << "usage: write_test_certificates <folder>\n";
    return 2;
  }
  namespace fs = std::filesystem;
  try {
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    const vexora::test::TestCertificates made;
    const auto copy = [&](const std::string& from, const char* name) {
      fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing);
      return folder / name;
    };
    copy(made.caCertFile(), "ca.pem");
    copy(made.serverCertFile(), "server.pem");
    const fs::path key = copy(made.serverKeyFile(), "server-key.pem");
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    std::cout << folder.string() << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "write_test_certificates: " << e.what() << '\n';
    return 1;
  }
}
