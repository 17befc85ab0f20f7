// `--update` from start to end: the tool against the update server stand-in on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "blackbox.h"
#include "common/updater/updater.h"
#include "private_system.h"
#include "run_options.h"
#include "update_server.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The check path under the configured URL; with SetUp's URL ending in /api/edr/, the request
// target starts with this path.
constexpr const char* kCheckPath = "/api/edr/update/check";
// A shell script printing one line, so the install step's output appears on the run's standard
// output.
constexpr const char* kPackage = "#!/bin/sh\necho 'installateur 2.1.0 lance'\n";

class UpdateCommand : public ::testing::Test {
 protected:
  // Every run sees a /tmp and an /etc/zentrik of its own (PrivateSystem), never this machine's.
  void SetUp() override {
    if (!PrivateSystem::available()) GTEST_SKIP() << "needs root and mount namespaces";
    // The default configuration: the server's URL with a trailing slash, key cle-1, and TLS
    // verification off. With verification on, the check fails on the server's certificate.
    configure(server_.base_url() + "/api/edr/", "cle-1", false);
  }

  void configure(const std::string& url, const std::string& key, bool verify_tls) {
    // The file is rewritten whole, so each call replaces the URL, key and TLS setting together.
    inst_.write("config.toml", "[sender]\nserver_url = \"" + url + "\"\napi_key = \"" + key +
                                   "\"\nverify_tls = " + (verify_tls ? "true" : "false") + "\n");
  }

  // An offer of 2.1.0 whose package is served at /files/<name>.
  void offer(const std::string& name, const std::string& package,
             const std::string& extra_fields = "") {
    server_.answer("/files/" + name, 200, package, "application/octet-stream");
    // The offer carries the SHA-256 of exactly the served package, so the digest check passes.
    // `extra_fields` must start with a comma.
    server_.answer(kCheckPath, 200,
                   R"({"update_available": true, "latest_version": "2.1.0", "download_url": ")" +
                       server_.base_url() + "/files/" + name + R"(", "sha256": ")" +
                       sha256_hex(package) + "\"" + extra_fields + "}");
  }

  RunResult update(std::vector<std::string> env = {"NO_COLOR=1"}) const {
    // TMPDIR points downloads into tmp_, where packages() looks for them.
    env.push_back("TMPDIR=" + tmp_.path().string());
    return inst_.run({"--update"}, Opts().env(env).in_child(system_.enter()));
  }

  // The packages written under TMPDIR, each in its own private directory.
  std::vector<fs::path> packages() const {
    // Only directories named zentrik-update.* are searched, and each file in them is returned, so
    // a test can assert exactly one package.
    std::vector<fs::path> found;
    for (const auto& dir : fs::directory_iterator(tmp_.path())) {
      if (!dir.path().filename().string().starts_with("zentrik-update.")) continue;
      for (const auto& file : fs::directory_iterator(dir.path())) found.push_back(file.path());
    }
    return found;
  }

  Installation inst_;
  TempDir tmp_;
  // Declared after inst_ and tmp_ because its initializer takes their paths, and members are built
  // in declaration order.
  PrivateSystem system_{{inst_.dir(), tmp_.path()}};
  sim::UpdateServer server_;
};

TEST_F(UpdateCommand, WithoutAnApiKeyNothingIsAsked) {
  configure(server_.base_url(), "", false);
  const auto plain = update();
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "Erreur: API key non configuree. Lancez: zentrik-edr --setup\n");
  const auto styled = update({"CLICOLOR_FORCE=1"});
  EXPECT_EQ(styled.status, 1);
  EXPECT_EQ(styled.err,
            "\x1b[1;31mErreur:\x1b[0m API key non configuree. Lancez: zentrik-edr --setup\n");
  // Without a key the command stops before making any request.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCommand, UpToDate) {
  // Up to date: the printed version is the response's current_version when present, else the
  // tool's own 2.0.2, never latest_version.
  server_.answer(kCheckPath, 200, R"({"update_available": false, "latest_version": "9.9.9"})");
  const auto plain = update();
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "Verification des mises a jour...\n[OK] v2.0.2 — Deja a jour.\n");
  EXPECT_EQ(plain.err, "");

  server_.answer(kCheckPath, 200, R"({"update_available": false, "current_version": "2.0.5"})");
  const auto styled = update({"CLICOLOR_FORCE=1"});
  EXPECT_EQ(styled.out,
            "\x1b[36mVerification des mises a jour...\x1b[0m\n"
            "\x1b[1;32m[OK]\x1b[0m v2.0.5 — Deja a jour.\n");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  // The check is a GET carrying the platform and the tool's version as query parameters, with the
  // key in X-EDR-API-Key.
  EXPECT_EQ(requests[0].target, "/api/edr/update/check?platform=windows&version=2.0.2");
  EXPECT_THAT(requests[0].values("X-EDR-API-Key"), ElementsAre("cle-1"));
}

TEST_F(UpdateCommand, AvailableDownloadedVerifiedAndInstalled) {
  // 1572864 / 1048576 = 1.5, printed as '(1.5 MB)'. The failure cases omit size_bytes, and their
  // lines omit the size.
  offer("zentrik-edr-2.1.0.pkg", kPackage, R"(, "size_bytes": 1572864)");
  const auto plain = update();
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "Verification des mises a jour...\n"
            "Mise a jour: v2.1.0 disponible (1.5 MB)\n"
            "Telechargement en cours...\n"
            "Installation...\n"
            "installateur 2.1.0 lance\n"
            "[OK] Mise a jour v2.1.0 installee.\n");
  // Standard error is no terminal here: no progress line.
  EXPECT_EQ(plain.err, "");
  ASSERT_EQ(packages().size(), 1u);
  EXPECT_EQ(packages()[0].filename(), "zentrik-edr-2.1.0.pkg");
  EXPECT_EQ(read_file_or_die(packages()[0]), kPackage);
  // The package's directory has mode 0700: only its owner may read, write or enter it.
  EXPECT_EQ(fs::status(packages()[0].parent_path()).permissions(), fs::perms::owner_all);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/files/zentrik-edr-2.1.0.pkg");
  // The download goes to the offer's URL without the API key header.
  EXPECT_TRUE(requests[1].values("X-EDR-API-Key").empty());

  const auto styled = update({"CLICOLOR_FORCE=1"});
  EXPECT_EQ(styled.status, 0) << styled.err;
  EXPECT_EQ(styled.out,
            "\x1b[36mVerification des mises a jour...\x1b[0m\n"
            "\x1b[1;33mMise a jour:\x1b[0m v2.1.0 disponible (1.5 MB)\n"
            "\x1b[36mTelechargement en cours...\x1b[0m\n"
            "\x1b[36mInstallation...\x1b[0m\n"
            "installateur 2.1.0 lance\n"
            "\x1b[1;32m[OK]\x1b[0m Mise a jour v2.1.0 installee.\n");
}

TEST_F(UpdateCommand, ADebianPackageGoesToDpkg) {
  // A .deb is installed through dpkg with '-i --force-overwrite' and its path, as the log named by
  // DPKG_SIM_LOG records, rather than being run directly.
  offer("zentrik-edr-2.1.0.deb", "!<arch>\n");
  const auto result = update({"NO_COLOR=1", "DPKG_SIM_LOG=" + (tmp_.path() / "dpkg.log").string()});
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(packages().size(), 1u);
  const std::string package = packages()[0].string();
  EXPECT_THAT(result.out, ::testing::EndsWith("Installation...\ndpkg (stand-in): " + package +
                                              " installed\n[OK] Mise a jour v2.1.0 installee.\n"));
  EXPECT_EQ(read_file_or_die(tmp_.path() / "dpkg.log"), "-i --force-overwrite " + package + "\n");
}

TEST_F(UpdateCommand, EveryFailureEndsWithItsReportAndStatusOne) {
  const std::string checking = "Verification des mises a jour...\n";
  const std::string available = checking + "Mise a jour: v2.1.0 disponible\n";
  const std::string downloading = available + "Telechargement en cours...\n";
  const std::string digest = sha256_hex(kPackage);
  std::string upper = digest;
  // The digest offered below is this uppercase form shifted by one character with a 0 appended: 64
  // hex characters that cannot match. It is echoed as sent, while the computed digest prints in
  // lower case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string files = server_.base_url() + "/files/";
  server_.answer("/files/a.pkg", 200, kPackage, "application/octet-stream");
  server_.answer("/files/fail.pkg", 200, "#!/bin/sh\nexit 3\n", "application/octet-stream");
  // A 500 fails the download before any digest check, so its '00' digest is never compared.
  server_.answer("/files/gone.pkg", 500, "", "text/plain");

  // Each case ends with status 1 at a different step; out is all standard output up to the
  // failure, err only the report's start. Without latest_version the tool's own version is
  // offered, and downloading starts before the missing URL is found.
  const struct {
    std::string answer;  // the check's body, or "403" / "html"
    std::string out;
    std::string err;  // the report's start
  } cases[] = {
      {"403", checking, "Error: Update check returned 403 Forbidden\n"},
      {"html", checking, "Error: Failed to parse update response\n\nCaused by:\n    "},
      {R"({"update_available": "yes"})", checking,
       "Error: Failed to parse update response\n\nCaused by:\n    "},
      {R"({"update_available": true})",
       checking + "Mise a jour: v2.0.2 disponible\n" + "Telechargement en cours...\n",
       "Error: No download URL in update info\n"},
      {R"({"update_available": true, "latest_version": "2.1.0", "download_url": ")" + files +
           R"(a.pkg"})",
       downloading, "Error: No SHA256 in update info: refusing to install an unverified package\n"},
      {R"({"update_available": true, "latest_version": "2.1.0", "download_url": ")" + files +
           R"(a.pkg", "sha256": ")" + upper.substr(1) + "0\"}",
       downloading,
       "Error: SHA256 mismatch: expected " + upper.substr(1) + "0, got " + digest + "\n"},
      {R"({"update_available": true, "latest_version": "2.1.0", "download_url": ")" + files +
           R"(gone.pkg", "sha256": "00"})",
       downloading, "Error: Download returned 500 Internal Server Error\n"},
      {R"({"update_available": true, "latest_version": "2.1.0", "download_url": ")" + files +
           R"(fail.pkg", "sha256": ")" + sha256_hex("#!/bin/sh\nexit 3\n") + "\"}",
       downloading + "Installation...\n", "Error: Installer failed with exit code Some(3)\n"},
  };
  for (const auto& c : cases) {
    if (c.answer == "403") {
      server_.answer(kCheckPath, 403, "{}");
    } else if (c.answer == "html") {
      server_.answer(kCheckPath, 200, "<html><body>Connexion</body></html>", "text/html");
    } else {
      server_.answer(kCheckPath, 200, c.answer);
    }
    const auto result = update();
    EXPECT_EQ(result.status, 1) << c.answer;
    EXPECT_EQ(result.out, c.out) << c.answer;
    EXPECT_THAT(result.err, StartsWith(c.err)) << c.answer;
  }
  // The package refused for its digest (and for lack of one) was never written.
  for (const fs::path& written : packages()) EXPECT_NE(written.filename(), "a.pkg");
}

TEST_F(UpdateCommand, RequestsThatCannotBeCompleted) {
  server_.answer(kCheckPath, 200, R"({"update_available": false})");
  // With verify_tls on, the server's certificate fails the check, and the report names the
  // certificate.
  configure(server_.base_url() + "/api/edr", "cle-1", true);
  const auto untrusted = update();
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_EQ(untrusted.out, "Verification des mises a jour...\n");
  EXPECT_THAT(untrusted.err, StartsWith("Error: Failed to check for updates\n\nCaused by:\n    "));
  EXPECT_THAT(untrusted.err, HasSubstr("certificate"));

  // An empty URL fails before any request, and the empty request list also shows that the TLS run
  // got no request through.
  configure("", "cle-1", false);
  const auto no_url = update();
  EXPECT_EQ(no_url.status, 1);
  EXPECT_THAT(no_url.err, StartsWith("Error: Failed to check for updates\n"));
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace zentrik::testing
