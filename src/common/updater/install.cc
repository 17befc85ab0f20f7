// The installation: configuration saved, installer run, configuration put back.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/base/diag.h"
#include "common/base/private_temp_dir.h"
#include "common/base/process.h"
#include "common/base/safe_dirs.h"
#include "common/base/utf8.h"
#include "common/updater/updater.h"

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

// Copies one file over `target` with its permission bits; a symbolic link at `source` is
// followed, one at `target` (left by an earlier copy) is replaced rather than written through.
Status copy_file_over(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) fs::remove(target, ec);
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
  // A root inside a directory that another user can change could be renamed away and replaced.
  if (auto parent = open_dir_safely(root.parent_path(), DirRule::no_other_writer()); !parent) {
    return fail(std::move(parent.error()));
  }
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
// `*config_saved` tells whether "config.toml" is safe in the backup (or was not there to save).
Status save_configuration(const InstallPaths& paths, const fs::path& backup_dir,
                          bool* config_saved) {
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
    if (item == std::string_view(kConfigFile)) *config_saved = true;
  }
  return {};
}

// Where the backup goes: the fixed root when it is this user's own, else a fresh private
// directory beside it, said on `notice`. Fails when neither can be had.
Result<fs::path> choose_backup_root(const InstallPaths& paths) {
  auto fixed = prepare_backup_root(paths.backup_root);
  if (fixed) return paths.backup_root;
  auto fresh = make_private_dir(paths.backup_root.parent_path(),
                                paths.backup_root.filename().string() + ".");
  if (!fresh) return fail(std::move(fixed.error()));
  if (paths.notice) {
    paths.notice(paths.backup_root.string() + " inutilisable (" + fixed.error().message() +
                 "); configuration sauvegardee dans " + fresh->path.string());
  }
  return fresh->path;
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

// Copies the tree under `src` into `dst` without leaving the file system `device`: a directory
// mounted from another one is left out, and a link to a directory is copied as a link (a link
// loop would otherwise copy itself until the path grows too long).
Status copy_tree(const fs::path& src, const fs::path& dst, dev_t device) {
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (ec) return fail(error_of(ec));
  fs::directory_iterator it(src, ec);
  if (ec) return fail(error_of(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    const fs::path target = dst / entry.filename();
    struct stat st;
    if (::lstat(entry.c_str(), &st) != 0) return fail(Error::from_errno(errno));
    std::error_code kind_ec;
    if (S_ISLNK(st.st_mode) && fs::is_directory(entry, kind_ec)) {
      fs::remove(target, kind_ec);
      fs::copy_symlink(entry, target, kind_ec);
      if (kind_ec) return fail(error_of(kind_ec));
    } else if (S_ISDIR(st.st_mode)) {
      if (st.st_dev != device) continue;
      if (auto copied = copy_tree(entry, target, device); !copied) return copied;
    } else if (auto copied = copy_file_over(entry, target); !copied) {
      return copied;
    }
  }
  if (ec) return fail(error_of(ec));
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
  const auto root = choose_backup_root(paths);
  const fs::path backup_dir = root ? *root / "etc" : paths.backup_root / "etc";
  bool config_saved = false;
  auto saved = root ? save_configuration(paths, backup_dir, &config_saved) : fail(root.error());
  if (saved) {
    emit(diag::Level::kInfo, "Data backed up to " + backup_dir.string());
  } else {
    emit(diag::Level::kWarn, "Config backup failed: " + saved.error().message());
    // The installer may replace config.toml: without a copy of it, it does not run.
    std::error_code ec;
    if (!config_saved && fs::exists(fs::symlink_status(paths.config_dir / kConfigFile, ec))) {
      return fail(Error(saved.error().message())
                      .context("Config backup failed: update not installed, " +
                               (paths.config_dir / kConfigFile).string() + " kept as it is"));
    }
    if (paths.notice) {
      paths.notice("sauvegarde de la configuration incomplete (" + saved.error().message() + ")");
    }
  }

  if (auto installed = run_installer(package); !installed) return installed;

  if (!root) return {};
  std::error_code ec;
  const fs::path saved_config = backup_dir / kConfigFile;
  if (fs::exists(saved_config, ec)) {
    (void)copy_file_over(saved_config, paths.config_dir / kConfigFile);
    emit(diag::Level::kInfo, "Config restored from backup");
  }
  fs::remove_all(*root, ec);
  return {};
}

Status copy_dir_recursive(const fs::path& src, const fs::path& dst) {
  struct stat top;
  if (::stat(src.c_str(), &top) != 0) return fail(Error::from_errno(errno));
  return copy_tree(src, dst, top.st_dev);
}

}  // namespace zentrik
