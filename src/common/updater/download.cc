// The package download: the whole body in memory, its SHA-256 checked, then written in one go.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/base/crypto.h"
#include "common/base/diag.h"
#include "common/base/file_descriptor.h"
#include "common/base/terminal_safe.h"
#include "common/base/utf8.h"
#include "common/updater/fetch.h"
#include "common/updater/signature.h"
#include "common/updater/updater.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxPackageBytes = uint64_t{1} << 30;

// Writes `content` into a new regular file at `path`, which must not exist: the caller gives a
// fresh directory of its own, so anything already there was put by someone else. The file is
// never opened through a link or blocking (a FIFO), and its mode is set whatever the umask:
// 0600, or 0700 for an installer that is run (a ".deb" is only read by dpkg).
Status write_package(const fs::path& path, std::string_view content) {
  FileDescriptor fd(::open(
      path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(Error::from_errno(errno));
  const mode_t mode = path.extension() == ".deb" ? 0600 : 0700;
  if (::fchmod(fd.get(), mode) != 0) return fail(Error::from_errno(errno));
  while (!content.empty()) {
    const ssize_t n = ::write(fd.get(), content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  if (fd.close() != 0) return fail(Error::from_errno(errno));
  return {};
}

}  // namespace

RequestSettings download_settings() {
  return RequestSettings{std::chrono::seconds(300), kMaxPackageBytes, std::nullopt, {}};
}

std::string sha256_hex(std::string_view data) { return sha256_hex_digest(data); }

Result<fs::path> download_update(const UpdateInfo& info, const fs::path& dest_dir,
                                 bool verify_tls) {
  return download_update_with(info, dest_dir, verify_tls, download_settings());
}

Result<fs::path> download_update_with(const UpdateInfo& info, const fs::path& dest_dir,
                                      bool verify_tls, const RequestSettings& settings) {
  if (!info.download_url) return fail("No download URL in update info");
  if (!info.sha256)
    return fail("No SHA256 in update info: refusing to install an unverified package");
  const std::string& url = *info.download_url;
  const fs::path dest = dest_dir / url.substr(url.rfind('/') + 1);
  diag::emit(diag::Level::kInfo, std::string(kUpdaterTarget),
             "Downloading update v" + info.latest_version.value_or("?"),
             {{"url", url}, {"dest", dest.string()}});

  auto fetched = updater_detail::fetch_body(
      url, {}, verify_tls, settings,
      {"Failed to download update", "Download returned", "Failed to read update body"});
  if (!fetched) return fail(std::move(fetched.error()));
  const std::string& body = *fetched;

  const std::string digest = sha256_hex(body);
  if (ascii_lower(*info.sha256) != digest) {
    return fail("SHA256 mismatch: expected " + terminal_safe(*info.sha256) + ", got " + digest);
  }
  diag::emit(diag::Level::kInfo, std::string(kUpdaterTarget), "SHA256 verified: " + digest);
  if (auto verified = verify_update_signature(pinned_update_public_key(), info.signature, body);
      !verified) {
    return fail(std::move(verified.error()));
  }

  if (auto written = write_package(dest, body); !written) {
    return fail(std::move(written.error()).context("Failed to write update to " + dest.string()));
  }
  diag::emit(diag::Level::kInfo, std::string(kUpdaterTarget), "Update downloaded successfully",
             {{"size", std::to_string(body.size())}, {"path", dest.string()}});
  return dest;
}

}  // namespace zentrik
