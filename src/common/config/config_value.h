// The tree that every configuration source is parsed into before the layers are merged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace zentrik {

// One configuration value: null, boolean, integer, float, text, list or table. Each value
// remembers its origin (a file's path relative to the working directory, or "the environment";
// empty for built-in defaults and overrides) so conversion errors can say where it came from.
struct ConfigValue {
  using List = std::vector<ConfigValue>;
  using Table = std::map<std::string, ConfigValue>;
  // Integers are signed 64-bit; only values above the signed range use the unsigned member.
  using Data =
      std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, List, Table>;

  Data data;
  std::string origin;

  bool is_table() const { return std::holds_alternative<Table>(data); }
  const Table* as_table() const { return std::get_if<Table>(&data); }
  Table* as_table() { return std::get_if<Table>(&data); }
};

}  // namespace zentrik
