/*
 * Builds quarantine JSON for tests. quarantined_file fills one file entry with fixed date, source,
 * level and engine values. quarantine_index wraps entries in an index.
 */
#include "quarantine_index.h"

namespace zentrik::testing {

nlohmann::json quarantined_file(const std::string& id, const std::filesystem::path& original,
                                const std::filesystem::path& stored) {
  return nlohmann::json{{"id", id},
                        {"name", original.filename().string()},
                        {"item_type", "file"},
                        {"original_path", original.string()},
                        {"quarantine_path", stored.string()},
                        {"quarantine_date", "2025-03-01T08:15:00+01:00"},
                        {"source", "collecte-threats"},
                        {"threat_level", "high"},
                        {"detection_reason", "YARA: Suspicious_Macro"},
                        {"detection_engine", "yara"},
                        {"status", "quarantined"}};
}

std::string quarantine_index(const nlohmann::json& items) {
  // total_items and files_quarantined both equal the number of entries; process and weekly counts
  // are zero.
  return nlohmann::json{{"total_items", items.size()},
                        {"files_quarantined", items.size()},
                        {"processes_quarantined", 0},
                        {"items_this_week", 0},
                        {"items", items}}
      .dump();
}

}  // namespace zentrik::testing
