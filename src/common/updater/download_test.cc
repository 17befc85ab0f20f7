/*
 * Tests sha256_hex on fixed inputs and download_update_with against the fixture's local server,
 * writing into dest_, a directory created under the scratch area in each SetUp. offer builds an
 * UpdateInfo pointing at a server path with a chosen digest, and download passes trusting settings
 * with a 1 MiB body cap unless a test gives another. The cases follow the download's order: URL
 * and digest present, then request, status and body read, then the digest comparison, then the
 * write, which must refuse any name already taken in dest_ and leave what is there untouched.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/updater/updater.h"
#include "updater_test_support.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Fixed inputs and their lower-case hex digests: the empty string, a short text, two bytes
// including a NUL (kept by giving the length), and a million bytes spanning many blocks.
TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string("\0\xff", 2)),
            "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

class DownloadUpdate : public testing::UpdateServerTest {
 protected:
  // Base SetUp runs first, since dest_ lies under scratch_.path(); creating dest_ here gives each
  // test the empty directory the download writes into.
  void SetUp() override {
    UpdateServerTest::SetUp();
    fs::create_directories(dest_);
  }
  // Only the digest varies between offers; no signature is set.
  UpdateInfo offer(const std::string& path, std::optional<std::string> sha256) const {
    UpdateInfo info;
    info.update_available = true;
    info.latest_version = "2.1.0";
    info.download_url = server_.base_url() + path;
    info.sha256 = std::move(sha256);
    return info;
  }
  // A 20 s limit and, by default, a 1 << 20 = 1 MiB body cap.
  Result<fs::path> download(const UpdateInfo& info, uint64_t max_body = uint64_t{1} << 20) {
    return download_update_with(info, dest_, true, trusting(std::chrono::seconds(20), max_body));
  }

  // The body served; a correct offer carries its digest.
  const std::string package_ = "#!/bin/sh\necho installed\n";
  const fs::path dest_ = scratch_.path() / "tmp";
};

TEST_F(DownloadUpdate, WritesTheVerifiedPackageUnderTheUrlsLastName) {
  // The file takes everything after the URL's last slash, query included: "/get?id=7" gives
  // "get?id=7", and in "/pkg/a?b=c/d" the last slash lies inside the query, giving "d".
  const struct {
    std::string path;
    std::string name;
  } cases[] = {
      {"/files/agent-2.1.0.pkg", "agent-2.1.0.pkg"},
      {"/get?id=7", "get?id=7"},
      {"/pkg/a?b=c/d", "d"},
  };
  for (const auto& c : cases) {
    // Routes match without the query, so each handler is registered on the part before '?'.
    server_.on(c.path.substr(0, c.path.find('?')),
               [this](const httplib::Request&, httplib::Response& res) {
                 res.set_content(package_, "application/octet-stream");
               });
    testing::EventLog events;
    auto path = download(offer(c.path, sha256_hex(package_)));
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, dest_ / c.name);
    EXPECT_EQ(testing::file_text(*path), package_);
    const std::string url = server_.base_url() + c.path;
    // Three info lines in order: the start with URL and destination, the verified digest, then
    // size and path.
    EXPECT_THAT(events.lines(),
                ElementsAre("info common::updater: Downloading update v2.1.0 [url=" + url +
                                "] [dest=" + (dest_ / c.name).string() + "]",
                            "info common::updater: SHA256 verified: " + sha256_hex(package_),
                            "info common::updater: Update downloaded successfully [size=" +
                                std::to_string(package_.size()) +
                                "] [path=" + (dest_ / c.name).string() + "]"));
  }
  // No API key and nothing else of the tool's own goes with the download.
  for (const auto& request : server_.requests())
    EXPECT_TRUE(request.values("X-EDR-API-Key").empty());
}

// The expected digest is lower-cased before comparing, so an upper-case one passes; nothing else
// is forgiven.
TEST_F(DownloadUpdate, TheDigestIsComparedInLowerCaseAndExactly) {
  server_.answer("/p.pkg", 200, package_, "application/octet-stream");
  std::string upper = sha256_hex(package_);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(download(offer("/p.pkg", upper)));
  // Removed so the next downloads do not meet an existing file.
  fs::remove(dest_ / "p.pkg");

  const std::string digest = sha256_hex(package_);
  // A space after or before, empty, 64 zeros and 63 characters each fail the exact comparison, and
  // the message repeats the expected text as given beside the computed digest.
  for (const std::string& expected :
       {digest + " ", std::string(""), std::string(64, '0'), " " + digest, upper.substr(1)}) {
    auto result = download(offer("/p.pkg", expected));
    ASSERT_FALSE(result) << expected;
    EXPECT_EQ(result.error().chain(), std::vector<std::string>{"SHA256 mismatch: expected " +
                                                               expected + ", got " + digest});
    // The digest is checked before any write, so a mismatch leaves no file.
    EXPECT_FALSE(fs::exists(dest_ / "p.pkg"));
  }
}

TEST_F(DownloadUpdate, NothingAlreadyAtThePackagesNameIsWrittenThrough) {
  server_.answer("/p.pkg", 200, package_, "application/octet-stream");
  testing::put_file(dest_ / "p.pkg", "older");
  // A wrong digest fails before the write, so the old file is never reached.
  ASSERT_FALSE(download(offer("/p.pkg", std::string(64, 'a'))));
  EXPECT_EQ(testing::file_text(dest_ / "p.pkg"), "older");
  // The directory is meant to be fresh: whatever is there was put by someone else, and even a
  // verified package does not go through it.
  const std::string expected = "Failed to write update to " + (dest_ / "p.pkg").string();
  auto refused = download(offer("/p.pkg", sha256_hex(package_)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), expected);
  EXPECT_EQ(testing::file_text(dest_ / "p.pkg"), "older");

  fs::remove(dest_ / "p.pkg");
  testing::put_file(dest_ / "target", "target");
  fs::create_symlink(dest_ / "target", dest_ / "p.pkg");
  // A symbolic link at the name is refused as well, and its target keeps its text.
  refused = download(offer("/p.pkg", sha256_hex(package_)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), expected);
  EXPECT_EQ(testing::file_text(dest_ / "target"), "target");

  // A FIFO would block an ordinary open for ever.
  fs::remove(dest_ / "p.pkg");
  ASSERT_EQ(::mkfifo((dest_ / "p.pkg").c_str(), 0666), 0);
  // Refused like the others, the call returning with the same write error.
  refused = download(offer("/p.pkg", sha256_hex(package_)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), expected);
}

TEST_F(DownloadUpdate, ThePackagesModeIgnoresTheUmask) {
  server_.answer("/p.pkg", 200, package_, "application/octet-stream");
  server_.answer("/p.deb", 200, package_, "application/octet-stream");
  // With umask 0 the open's bits would stand as given, so the differing results come from the
  // explicit mode: 0700 for the .pkg, 0600 for the .deb.
  const mode_t saved = ::umask(0);
  auto pkg = download(offer("/p.pkg", sha256_hex(package_)));
  auto deb = download(offer("/p.deb", sha256_hex(package_)));
  ::umask(saved);
  // The umask is restored before any assert, so a failure cannot leave it at 0.
  ASSERT_TRUE(pkg);
  ASSERT_TRUE(deb);
  struct stat st;
  ASSERT_EQ(::stat(pkg->c_str(), &st), 0);
  // Masks off the file type bits, keeping permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(deb->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(DownloadUpdate, RecordsWithoutUrlOrDigestAreRefusedBeforeAnyRequest) {
  UpdateInfo no_url = offer("/p.pkg", sha256_hex(package_));
  no_url.download_url.reset();
  // A missing URL is reported first even when the digest is missing too; neither case sends a
  // request or creates a file.
  EXPECT_EQ(download(no_url).error().message(), "No download URL in update info");
  no_url.sha256.reset();
  EXPECT_EQ(download(no_url).error().message(), "No download URL in update info");
  EXPECT_EQ(download(offer("/p.pkg", std::nullopt)).error().message(),
            "No SHA256 in update info: refusing to install an unverified package");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(fs::is_empty(dest_));
}

TEST_F(DownloadUpdate, ServerFailures) {
  server_.answer("/404.pkg", 404, "missing", "text/plain");
  server_.answer("/500.pkg", 500, "oops", "text/plain");
  server_.answer("/401.pkg", 401, "", "text/plain");
  // A status failure is a single message; the digest "x" is never reached.
  EXPECT_EQ(download(offer("/404.pkg", "x")).error().chain(),
            std::vector<std::string>{"Download returned 404 Not Found"});
  EXPECT_EQ(download(offer("/500.pkg", "x")).error().message(),
            "Download returned 500 Internal Server Error");
  EXPECT_EQ(download(offer("/401.pkg", "x")).error().message(),
            "Download returned 401 Unauthorized");

  server_.cut_short("/cut.pkg", "#!/bin/sh\nrm -rf", 4096);
  // The digest offered is that of the text sent, yet the shortened body fails at the read, so a
  // partial body is never compared or written.
  auto cut = download(offer("/cut.pkg", sha256_hex("#!/bin/sh\nrm -rf")));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "Failed to read update body");

  server_.endless("/huge.pkg", std::string(65536, 'x'));
  // An endless answer passes the 1 MiB cap and fails at the body read.
  auto huge = download(offer("/huge.pkg", "x"), 1 << 20);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "Failed to read update body");

  UpdateInfo unusable = offer("", "x");
  unusable.download_url = "not a url/p.pkg";
  // A URL without a scheme fails at the request itself.
  EXPECT_EQ(download(unusable).error().message(), "Failed to download update");
  UpdateInfo untrusted = offer("/404.pkg", "x");
  // download_update uses download_settings with verification on, under which the fixture's
  // certificate is refused.
  auto refused = download_update(untrusted, dest_, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Failed to download update");
  EXPECT_THAT(refused.error().chain()[1], HasSubstr("certificate"));
  // None of these failures left anything in dest_.
  EXPECT_TRUE(fs::is_empty(dest_));
}

TEST_F(DownloadUpdate, DestinationsThatCannotBeWritten) {
  server_.answer("/files/", 200, package_, "application/octet-stream");
  // A URL ending in '/' gives an empty name, so dest is the directory itself and the write fails
  // there.
  auto dir = download(offer("/files/", sha256_hex(package_)));
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message(), "Failed to write update to " + (dest_ / "").string());

  // A symbolic link at the destination is not followed: its target stays as it was.
  server_.answer("/p.pkg", 200, package_, "application/octet-stream");
  testing::put_file(scratch_.path() / "victim", "precious");
  fs::create_symlink(scratch_.path() / "victim", dest_ / "p.pkg");
  auto link = download(offer("/p.pkg", sha256_hex(package_)));
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message(), "Failed to write update to " + (dest_ / "p.pkg").string());
  EXPECT_EQ(testing::file_text(scratch_.path() / "victim"), "precious");
  // The link itself is left in place.
  EXPECT_TRUE(fs::is_symlink(dest_ / "p.pkg"));

  // Another name for the same file (a hard link) could be rewritten after the check: refused.
  fs::remove(dest_ / "p.pkg");
  // The name already exists, so the exclusive create refuses the hard link like any other entry.
  fs::create_hard_link(scratch_.path() / "victim", dest_ / "p.pkg");
  ASSERT_FALSE(download(offer("/p.pkg", sha256_hex(package_))));
  EXPECT_EQ(testing::file_text(scratch_.path() / "victim"), "precious");

  // A destination directory that does not exist fails at the write, the cause naming the missing
  // path.
  auto missing = download_update_with(offer("/p.pkg", sha256_hex(package_)),
                                      scratch_.path() / "no-such-dir", true, trusting());
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().chain()[1], HasSubstr("No such file or directory"));
}

TEST_F(DownloadUpdate, RedirectsAreFollowed) {
  server_.on("/latest.pkg", [this](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server_.base_url() + "/cdn/agent.pkg", 302);
  });
  server_.answer("/cdn/agent.pkg", 200, package_, "application/octet-stream");
  auto path = download(offer("/latest.pkg", sha256_hex(package_)));
  ASSERT_TRUE(path) << path.error().message();
  // The name comes from the offered URL, not from where the redirect led: latest.pkg, not
  // agent.pkg.
  EXPECT_EQ(*path, dest_ / "latest.pkg");
  EXPECT_EQ(testing::file_text(*path), package_);
}

}  // namespace
}  // namespace zentrik
