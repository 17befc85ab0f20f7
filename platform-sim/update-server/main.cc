// zentrik-update-server-sim: the management server's update endpoints for the demo.
//
//   zentrik-update-server-sim --api-key KEY --package FILE --version VERSION [--signature SIGFILE]
//
// Serves "/api/edr/update/check" (to clients sending X-EDR-API-Key: KEY) announcing VERSION with
// the package FILE (and the text of its minisign signature file SIGFILE as `signature`), and the
// package itself under "/files/<name of FILE>". Prints its base URL on
// the first line of standard output once it listens, logs each request on standard error, and
// runs until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/base/file_io.h"
#include "common/updater/updater.h"
#include "update_server.h"

namespace {

namespace fs = std::filesystem;

// `text` as a JSON string, escapes included (the signature file holds line ends).
std::string json_text(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

int usage() {
  std::fputs(
      "usage: zentrik-update-server-sim --api-key KEY --package FILE --version VERSION "
      "[--signature SIGFILE]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string api_key, version;
  fs::path package_path, signature_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--api-key")
      api_key = argv[i + 1];
    else if (option == "--package")
      package_path = argv[i + 1];
    else if (option == "--version")
      version = argv[i + 1];
    else if (option == "--signature")
      signature_path = argv[i + 1];
    else
      return usage();
  }
  if (argc % 2 == 0 || api_key.empty() || version.empty() || package_path.empty()) return usage();
  auto package = zentrik::read_file(package_path);
  if (!package) {
    std::fprintf(stderr, "cannot read %s: %s\n", package_path.c_str(),
                 package.error().message().c_str());
    return 1;
  }
  std::string signature_member;
  if (!signature_path.empty()) {
    auto signature = zentrik::read_file(signature_path);
    if (!signature) {
      std::fprintf(stderr, "cannot read %s: %s\n", signature_path.c_str(),
                   signature.error().message().c_str());
      return 1;
    }
    signature_member = ", \"signature\": " + json_text(*signature);
  }

  // The signals are taken by sigwait below, not by whichever server thread they would hit.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  zentrik::sim::UpdateServer server;
  const std::string name = package_path.filename().string();
  const std::string info =
      "{\"update_available\": true, \"current_version\": \"2.0.2\", \"latest_version\": " +
      json_text(version) + ", \"platform\": \"windows\", \"download_url\": " +
      json_text(server.base_url() + "/files/" + name) +
      ", \"sha256\": " + json_text(zentrik::sha256_hex(*package)) +
      ", \"size_bytes\": " + std::to_string(package->size()) + signature_member + "}";
  auto log = [](const httplib::Request& request, int status) {
    std::fprintf(stderr, "  [serveur de demo] %s %s -> %d\n", request.method.c_str(),
                 request.target.c_str(), status);
  };
  server.on("/api/edr/update/check",
            [&](const httplib::Request& request, httplib::Response& response) {
              if (request.get_header_value("X-EDR-API-Key") != api_key) {
                response.status = 401;
              } else {
                response.status = 200;
                response.set_content(info, "application/json");
              }
              log(request, response.status);
            });
  server.on("/files/" + name, [&](const httplib::Request& request, httplib::Response& response) {
    response.status = 200;
    response.set_content(*package, "application/octet-stream");
    log(request, response.status);
  });

  std::printf("%s\n", server.base_url().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  return 0;
}
