// `--restore-quarantine`: every quarantined file given back, as an uninstaller needs it.
#pragma once

#include <filesystem>

#include "common/base/error.h"

namespace zentrik {

// Releases every pending entry of the quarantine in `data_dir` and prints the report. Fails with
// "{n} fichier(s) n'ont pas pu etre restaure(s)" when some quarantined files are there but could
// not be put back; their entries stay pending and each is named on standard error.
Status restore_quarantine(const std::filesystem::path& data_dir);

}  // namespace zentrik
