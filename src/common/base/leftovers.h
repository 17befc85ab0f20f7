// Temporary files that an earlier run of the tool left behind when it was killed mid-write.
#pragma once

#include <string_view>

namespace zentrik {

// True for `prefix` followed by exactly six letters or digits, the names mkstemp and
// random_suffix make.
bool is_temp_name(std::string_view name, std::string_view prefix);

// Removes, from the directory `dir_fd`, the entries named `prefix` + six letters or digits that
// are regular files of this process's user with a single name. Nobody else can make a file that
// root owns, so when the tool runs as root these can only be its own; anything else of that name
// is left alone. Returns the number removed; errors are ignored (the files stay for a later run).
int remove_own_temp_files(int dir_fd, std::string_view prefix);

}  // namespace zentrik
