// What the updater's tests share: the update server stand-in on 127.0.0.1, the settings that trust
// its certificate, a recorder of diagnostic events, and an environment without proxies.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/base/diag.h"
#include "common/updater/updater.h"
#include "update_server.h"

namespace zentrik::testing {

// Records the diagnostic events emitted while it lives.
class EventLog {
 public:
  EventLog() {
    previous_ = diag::set_sink([this](const diag::Event& e) { events_.push_back(e); });
  }
  ~EventLog() { diag::set_sink(std::move(previous_)); }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // "info common::updater: Checking for updates [url=...]" for each event, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : events_) {
      static constexpr const char* kLevels[] = {"error", "warn", "info", "debug", "trace"};
      std::string line =
          std::string(kLevels[static_cast<int>(e.level)]) + " " + e.target + ": " + e.message;
      for (const auto& f : e.fields) line += " [" + f.name + "=" + f.value + "]";
      out.push_back(line);
    }
    return out;
  }

 private:
  diag::Sink previous_;
  std::vector<diag::Event> events_;
};

// A directory of its own, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zentrik-upd-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void put_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A running update server, and request settings with short limits that trust its certificate.
class UpdateServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server is local: a proxy of the environment must not stand in between.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
    put_file(scratch_.path() / "ca.pem", server_.certificate_pem());
  }

  // Trusting the server's certificate, with limits short enough for a test.
  RequestSettings trusting(std::chrono::milliseconds timeout = std::chrono::seconds(20),
                           uint64_t max_body = uint64_t{1} << 20) const {
    return RequestSettings{timeout, max_body, scratch_.path() / "ca.pem", {}};
  }

  sim::UpdateServer server_;
  ScratchDir scratch_;
};

}  // namespace zentrik::testing
