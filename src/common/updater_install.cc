// The installation: configuration saved, installer run, configuration put back.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/base/diag.h"
#include "common/base/process.h"
#include "common/base/utf8.h"
#include "common/updater.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

// The items of the configuration directory that are saved, in this order.
constexpr const char* kSavedItems[] = {"config.toml", "data"};
constexpr const char* kConfigFile = "config.toml";

void emit(diag::Level level, std::string message) {
  diag::emit(level, std::string(kUpdaterTarget), std::move(message));
}

Error error_of(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return Error::from_errno(ec.value());
  }
  return Error(ec.message());
}

// Copies one file over `target` with its permission bits; a symbolic link is followed.
Status copy_file_over(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(error_of(ec));
  return {};
}

// Makes sure the backup root is a directory that only this user controls: created with mode
// 0700 when missing; an existing one must be a real directory (not a symbolic link) owned by this
// user and not writable by group or others. Anything else there could hand the saved
// configuration to another user, or plant the "config.toml" that is put back.
Status prepare_backup_root(const fs::path& root) {
  std::error_code ec;
  if (root.has_parent_path()) fs::create_directories(root.parent_path(), ec);
  if (ec) return fail(error_of(ec));
  if (::mkdir(root.c_str(), 0700) == 0) {
    if (::chmod(root.c_str(), 0700) != 0) return fail(Error::from_errno(errno));
    return {};
  }
  if (errno != EEXIST) return fail(Error::from_errno(errno));
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0) return fail(Error::from_errno(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    return fail(root.string() +
                " is not a directory of this user alone (symbolic link, other owner or writable "
                "by others)");
  }
  return {};
}

// Saves the configuration items into the backup directory, stopping at the first failure.
Status save_configuration(const InstallPaths& paths, const fs::path& backup_dir) {
  std::error_code ec;
  fs::create_directories(backup_dir, ec);
  if (ec) return fail(error_of(ec));
  for (const char* item : kSavedItems) {
    const fs::path source = paths.config_dir / item;
    const fs::path target = backup_dir / item;
    if (fs::is_directory(source, ec)) {
      if (auto copied = copy_dir_recursive(source, target); !copied) return copied;
      continue;
    }
    if (!fs::exists(source, ec)) continue;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(error_of(ec));
    if (auto copied = copy_file_over(source, target); !copied) return copied;
  }
  return {};
}

// "Some(3)" for an exit code, "None" for a process ended by a signal.
std::string describe_exit(const ExitStatus& status) {
  return status.signaled ? "None" : "Some(" + std::to_string(status.code) + ")";
}

Status run_installer(const fs::path& package) {
  const bool is_deb = package.extension() == ".deb";
  const std::string package_text = utf8_lossy(package.string());
  if (is_deb) {
    emit(diag::Level::kInfo, "Installing .deb update: " + package_text);
    auto ended = run_inherited("dpkg", {"-i", "--force-overwrite", package_text});
    if (!ended) return fail(std::move(ended.error()).context("Failed to launch dpkg"));
    if (!ended->success()) return fail("dpkg failed with exit code " + describe_exit(*ended));
    return {};
  }
  emit(diag::Level::kInfo, "Launching update installer: " + package_text);
  (void)run_inherited("chmod", {"+x", package_text});
  // Started by its path: a bare name would be looked up in PATH instead.
  std::string program = package.string();
  if (program.find('/') == std::string::npos) program = "./" + program;
  auto ended = run_inherited(program, {});
  if (!ended) return fail(std::move(ended.error()).context("Failed to launch installer"));
  if (!ended->success()) return fail("Installer failed with exit code " + describe_exit(*ended));
  return {};
}

}  // namespace

InstallPaths default_install_paths() {
  return InstallPaths{"/etc/zentrik", "/tmp/zentrik_update_backup"};
}

Status install_update(const fs::path& package) {
  return install_update_with(package, default_install_paths());
}

Status install_update_with(const fs::path& package, const InstallPaths& paths) {
  const fs::path backup_dir = paths.backup_root / "etc";
  const auto root_ready = prepare_backup_root(paths.backup_root);
  auto saved = root_ready ? save_configuration(paths, backup_dir) : root_ready;
  if (saved) {
    emit(diag::Level::kInfo, "Data backed up to " + backup_dir.string());
  } else {
    emit(diag::Level::kWarn, "Config backup failed: " + saved.error().message());
  }

  if (auto installed = run_installer(package); !installed) return installed;

  // A backup root that is not this user's own is neither read nor removed.
  if (!root_ready) return {};
  std::error_code ec;
  const fs::path saved_config = backup_dir / kConfigFile;
  if (fs::exists(saved_config, ec)) {
    (void)copy_file_over(saved_config, paths.config_dir / kConfigFile);
    emit(diag::Level::kInfo, "Config restored from backup");
  }
  fs::remove_all(paths.backup_root, ec);
  return {};
}

Status copy_dir_recursive(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (ec) return fail(error_of(ec));
  fs::directory_iterator it(src, ec);
  if (ec) return fail(error_of(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    const fs::path target = dst / entry.filename();
    std::error_code kind_ec;
    if (fs::is_directory(entry, kind_ec)) {
      if (auto copied = copy_dir_recursive(entry, target); !copied) return copied;
    } else if (auto copied = copy_file_over(entry, target); !copied) {
      return copied;
    }
  }
  if (ec) return fail(error_of(ec));
  return {};
}

}  // namespace zentrik
