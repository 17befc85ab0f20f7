#include "cli/config_text/parse_back_guard.h"

#include "common/config/formats/toml_document.h"

namespace zentrik::config_text {

std::optional<std::string> toml_parse_error(std::string_view text) {
  auto document = config::parse_toml_document(text);
  if (document) return std::nullopt;
  return std::move(document.error().message);
}

Status check_still_parses(const std::filesystem::path& path, std::string_view old_text,
                          std::string_view new_text) {
  const auto refused = [&](std::string message) {
    return fail(Error(std::move(message)).context("Impossible d'ecrire " + path.string()));
  };
  if (auto old_document = config::parse_toml_document(old_text); !old_document) {
    // A file the reader will not look into for its depth is not rewritten either: the tool
    // could not tell what the rewrite does to it.
    if (old_document.error().too_deep) return refused(std::move(old_document.error().message));
    return {};
  }
  if (auto message = toml_parse_error(new_text)) return refused(std::move(*message));
  return {};
}

}  // namespace zentrik::config_text
