// `--update` of a tool that pins an update key (the build's test key), and of one that pins none,
// against the update server stand-in; signatures made by the vendor's own tool, minisign.
//
// Runs that may reach the installer go through a mount namespace of their own, in which /tmp
// (where the installer keeps its backup) and /etc/zentrik are private: two builds testing on one
// machine never meet there. The test's own files are kept outside /tmp for that reason.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "blackbox.h"
#include "common/base/process.h"
#include "common/updater/updater.h"
#include "run_options.h"
#include "update_server.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kCheckPath = "/api/edr/update/check";
constexpr const char* kPackage = "#!/bin/sh\necho 'installateur signe 2.1.0 lance'\n";
const fs::path kKeyDir = ZENTRIK_TEST_UPDATE_KEY_DIR;

std::string json_text(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

void minisign(const std::vector<std::string>& args) {
  auto result = run_captured(ZENTRIK_MINISIGN, args, {std::chrono::seconds(60), size_t{1} << 20});
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_TRUE(result->status.success()) << result->err;
}

// The file that the dynamic loader opens for `name`, or "" when it cannot load it.
std::string loaded_path(const char* name) {
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return "";
  link_map* map = nullptr;
  std::string path;
  if (::dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) path = map->l_name;
  ::dlclose(library);
  return path;
}

class SignedUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace of its own";
    // Outside /tmp, which the runs below replace by a private one.
    const char* previous = std::getenv("TMPDIR");
    previous_tmpdir_ = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    tmpdir_changed_ = true;
    fs::create_directories(ZENTRIK_TEST_SCRATCH_DIR);
    ::setenv("TMPDIR", ZENTRIK_TEST_SCRATCH_DIR, 1);
    inst_ = std::make_unique<Installation>();
    tmp_ = std::make_unique<TempDir>();
    keys_ = std::make_unique<TempDir>();
    use_tool(ZENTRIK_EDR_PINNED_TEST_BINARY);
    inst_->write("tool/config.toml", "[sender]\nserver_url = \"" + server_.base_url() +
                                         "/api/edr\"\napi_key = \"cle-1\"\nverify_tls = false\n");
  }
  void TearDown() override {
    inst_.reset();
    tmp_.reset();
    keys_.reset();
    if (!tmpdir_changed_) return;
    if (previous_tmpdir_) {
      ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // The installation runs `binary`, started by a script in the namespace described above; the
  // files in `hidden` are covered there by an empty file.
  void use_tool(const fs::path& binary, const std::vector<std::string>& hidden = {}) {
    fs::create_directories(inst_->dir() / "tool");
    fs::copy_file(binary, inst_->dir() / "tool" / "zentrik-edr",
                  fs::copy_options::overwrite_existing);
    inst_->write("empty", "");
    std::string hide;
    for (const auto& file : hidden) {
      hide += "mount --bind " + (inst_->dir() / "empty").string() + " '" + file + "'\n";
    }
    // The trees the run needs (the tool, the installation, the stand-ins) stay visible at their
    // paths when they lie in /tmp themselves, as a clone in /tmp puts them: each is held open
    // before /tmp is covered and bound back at its place after.
    std::set<std::string> kept;
    for (const fs::path& tree : {inst_->dir(), fs::path(ZENTRIK_SOURCE_DIR)}) {
      const fs::path below = tree.lexically_relative("/tmp");
      if (!below.empty() && *below.begin() != "..") kept.insert("/tmp/" + below.begin()->string());
    }
    std::string hold, bind;
    int fd = 3;
    for (const std::string& dir : kept) {
      hold += "exec " + std::to_string(fd) + "<'" + dir + "'\n";
      bind += "mkdir -p '" + dir + "'\nmount --no-canonicalize --bind /proc/self/fd/" +
              std::to_string(fd) + " '" + dir + "'\nexec " + std::to_string(fd) + "<&-\n";
      ++fd;
    }
    inst_->write("zentrik-edr",
                 "#!/bin/sh\nexec unshare --mount --propagation private /bin/sh -ec \"\n" + hold +
                     "mount -t tmpfs tmpfs /tmp\n" + bind +
                     "if [ -d /etc/zentrik ]; then mount -t tmpfs tmpfs /etc/zentrik; fi\n" + hide +
                     "exec \\\"\\$0\\\" \\\"\\$@\\\"\n\" " +
                     (inst_->dir() / "tool" / "zentrik-edr").string() + " \"$@\"\n");
    ::chmod(inst_->binary().c_str(), 0755);
  }

  // The signature file of `content` by the key that the test tool pins (or by `key`).
  std::string sign(const std::string& content, bool legacy = false,
                   const fs::path& key = kKeyDir / "minisign.key") {
    const fs::path file = keys_->path() / "package";
    write_file(file, content);
    std::vector<std::string> args = {"-S",
                                     "-s",
                                     key.string(),
                                     "-m",
                                     file.string(),
                                     "-x",
                                     (keys_->path() / "package.minisig").string()};
    if (legacy) args.push_back("-l");
    minisign(args);
    return read_file_or_die(keys_->path() / "package.minisig");
  }

  // An offer of 2.1.0: `package` served at /files/agent-2.1.0.pkg with its SHA-256, and the
  // member "signature" set to `signature` (a JSON value, or nothing when empty).
  void offer(const std::string& package, const std::string& signature_json) {
    server_.answer("/files/agent-2.1.0.pkg", 200, package, "application/octet-stream");
    std::string answer =
        R"({"update_available": true, "latest_version": "2.1.0", "download_url": )" +
        json_text(server_.base_url() + "/files/agent-2.1.0.pkg") + R"(, "sha256": )" +
        json_text(sha256_hex(package));
    if (!signature_json.empty()) answer += R"(, "signature": )" + signature_json;
    server_.answer(kCheckPath, 200, answer + "}");
  }

  RunResult update() const {
    return inst_->run({"--update"}, Opts().env({"NO_COLOR=1", "TMPDIR=" + tmp_->path().string()}));
  }

  // What follows the download when the signed installer runs.
  static constexpr const char* kInstalled =
      "Installation...\n"
      "installateur signe 2.1.0 lance\n"
      "[OK] Mise a jour v2.1.0 installee.\n";
  static constexpr const char* kDownloading =
      "Verification des mises a jour...\n"
      "Mise a jour: v2.1.0 disponible\n"
      "Telechargement en cours...\n";

  bool tmpdir_changed_ = false;
  std::optional<std::string> previous_tmpdir_;
  std::unique_ptr<Installation> inst_;
  std::unique_ptr<TempDir> tmp_;
  std::unique_ptr<TempDir> keys_;
  sim::UpdateServer server_;
};

TEST_F(SignedUpdate, APackageSignedByThePinnedKeyIsInstalledInBothFormats) {
  for (const bool legacy : {false, true}) {
    offer(kPackage, json_text(sign(kPackage, legacy)));
    const auto result = update();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string(kDownloading) + kInstalled);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(SignedUpdate, EveryOtherAnswerIsRefusedBeforeAnythingRuns) {
  const std::string good = sign(kPackage);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = good.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(good.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u);
  auto with_line = [&](size_t index, const std::string& line) {
    auto changed = lines;
    changed[index] = line;
    std::string out;
    for (const auto& l : changed) out += l + "\n";
    return out;
  };
  // The signature line under another algorithm tag.
  std::string raw(lines[1].size(), '\0');
  size_t raw_size = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(),
                              lines[1].data(), lines[1].size(), nullptr, &raw_size, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  raw.resize(raw_size);
  raw[1] = 'X';
  std::string retagged(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(retagged.data(), retagged.size(),
                    reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  retagged.pop_back();

  // A key pair of someone else, made here.
  minisign({"-G", "-W", "-p", (keys_->path() / "other.pub").string(), "-s",
            (keys_->path() / "other.key").string()});
  const std::string other_release = "#!/bin/sh\necho 'autre version'\n";
  const std::string changed_package = std::string(kPackage) + "touch /tmp/owned\n";

  const struct {
    const char* what;
    std::string package;    // what the server serves (with its right SHA-256)
    std::string signature;  // the JSON value of the member, or "" for none
    std::string error;      // the report's start
  } cases[] = {
      {"no signature", kPackage, "", "Error: Update signature missing"},
      {"null", kPackage, "null", "Error: Update signature missing"},
      {"another key", kPackage, json_text(sign(kPackage, false, keys_->path() / "other.key")),
       "Error: Update signature invalid: made with another key"},
      {"another file", kPackage, json_text(sign("#!/bin/sh\necho autre\n")),
       "Error: Update signature invalid: the package is not the one signed"},
      {"changed trusted comment", kPackage,
       json_text(with_line(2, "trusted comment: timestamp:0\tfile:agent-9.9.9.pkg")),
       "Error: Update signature invalid: the trusted comment is not the one signed"},
      {"truncated", kPackage, json_text(good.substr(0, good.size() - 30)),
       "Error: Update signature malformed: "},
      {"wrong algorithm tag", kPackage, json_text(with_line(1, retagged)),
       "Error: Update signature malformed: unknown signature algorithm"},
      {"base64 with junk", kPackage, json_text(with_line(3, lines[3] + "#")),
       "Error: Update signature malformed: the global signature line is not base64"},
      {"1 MB", kPackage, json_text(good + std::string(1000000, 'A')),
       "Error: Update signature malformed: longer than 4096 bytes"},
      {"package changed after signing", changed_package, json_text(good),
       "Error: Update signature invalid: the package is not the one signed"},
      {"right signature, other package served", other_release, json_text(good),
       "Error: Update signature invalid: the package is not the one signed"},
      {"a number", kPackage, "7",
       "Error: Update signature malformed: expected the text of a minisign signature file, got "
       "a number"},
      {"an array of lines", kPackage, nlohmann::json(lines).dump(),
       "Error: Update signature malformed: expected the text of a minisign signature file, got "
       "an array"},
      {"an object", kPackage, R"({"minisig": )" + json_text(good) + "}",
       "Error: Update signature malformed: expected the text of a minisign signature file, got "
       "an object"},
  };
  for (const auto& c : cases) {
    offer(c.package, c.signature);
    const auto result = update();
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.out, kDownloading) << c.what;
    EXPECT_THAT(result.err, StartsWith(c.error)) << c.what << "\n" << result.err;
    // Nothing written, so nothing that could be run.
    EXPECT_FALSE(fs::exists(tmp_->path() / "agent-2.1.0.pkg")) << c.what;
  }
}

TEST_F(SignedUpdate, TheUpdateAnswerStaysStrict) {
  const std::string good = json_text(sign(kPackage));
  server_.answer("/files/agent-2.1.0.pkg", 200, kPackage, "application/octet-stream");
  server_.answer(kCheckPath, 200,
                 R"({"update_available": true, "download_url": )" +
                     json_text(server_.base_url() + "/files/agent-2.1.0.pkg") + R"(, "sha256": )" +
                     json_text(sha256_hex(kPackage)) + R"(, "signature": )" + good +
                     R"(, "signature": )" + good + "}");
  const auto result = update();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Verification des mises a jour...\n");
  EXPECT_THAT(result.err, StartsWith("Error: Failed to parse update response\n"));
}

TEST_F(SignedUpdate, ABuildWithoutAKeyIgnoresTheMemberAsBefore) {
  use_tool(ZENTRIK_EDR_BINARY);
  for (const std::string& signature : {std::string("7"), json_text("junk"), std::string("")}) {
    offer(kPackage, signature);
    const auto result = update();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string(kDownloading) + kInstalled);
  }
}

// The configured server sends the check elsewhere: the other server gets no API key.
TEST_F(SignedUpdate, TheApiKeyNeverFollowsARedirectToAnotherServer) {
  sim::UpdateServer elsewhere;
  server_.on(kCheckPath, [&](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(elsewhere.base_url() + req.target, 302);
  });
  elsewhere.answer(kCheckPath, 200, R"({"update_available": false})");
  const auto result = update();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Verification des mises a jour...\n[OK] v2.0.2 — Deja a jour.\n");
  const auto asked = server_.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_THAT(asked[0].values("X-EDR-API-Key"), ::testing::ElementsAre("cle-1"));
  const auto followed = elsewhere.requests();
  ASSERT_EQ(followed.size(), 1u);
  EXPECT_EQ(followed[0].target, "/api/edr/update/check?platform=windows&version=2.0.2");
  EXPECT_TRUE(followed[0].values("X-EDR-API-Key").empty());
}

// Without a usable libcurl, --update fails with a clear report and every other command works.
TEST_F(SignedUpdate, AMissingLibcurlFailsOnlyTheUpdate) {
  std::vector<std::string> hidden;
  for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4"}) {
    if (const std::string path = loaded_path(name); !path.empty()) hidden.push_back(path);
  }
  ASSERT_FALSE(hidden.empty());
  use_tool(ZENTRIK_EDR_PINNED_TEST_BINARY, hidden);
  offer(kPackage, json_text(sign(kPackage)));
  const auto result = update();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Verification des mises a jour...\n");
  EXPECT_THAT(result.err, StartsWith("Error: could not load libcurl: "));
  EXPECT_THAT(result.err, HasSubstr("libcurl-gnutls.so.4"));
  EXPECT_TRUE(server_.requests().empty());

  const auto version = inst_->run({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "zentrik-edr 2.0.2\n");
  const auto config = inst_->run({"--config"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(config.status, 0) << config.err;
}

}  // namespace
}  // namespace zentrik::testing
