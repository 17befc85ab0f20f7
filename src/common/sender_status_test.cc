/*
 * Tests SenderStatus::parse and SenderStatus::load. A full document fills all seven records, and
 * tables of accepted and refused texts fix which inputs yield which members and which refuse the
 * whole document. load is checked on a missing file, a directory, bad UTF-8, binary bytes and very
 * deep nesting, each of which gives the default status.
 */
#include "common/sender_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "blackbox.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* kLogs =
    R"({"timestamp": "2026-12-13T04:10:00Z", "success": true, "count": 120,)"
    R"( "endpoint": "/api/edr/logs", "message": "120 evenements envoyes"})";
// yara_count is 2^64-1, the largest count accepted; the refused table tries 2^64, one above it.
constexpr const char* kSync =
    R"({"timestamp": "t", "success": false, "sigma_count": 0, "yara_count": 18446744073709551615,)"
    R"( "message": "m"})";
constexpr const char* kUpdate =
    R"({"timestamp": "t", "update_available": true, "current_version": "2.0.2",)"
    R"( "latest_version": "2.1.0"})";

// The record kLogs parses to, compared wherever kLogs is embedded.
const SendResult kLogsRecord{"2026-12-13T04:10:00Z", true, 120, "/api/edr/logs",
                             "120 evenements envoyes"};

std::string doc(const std::string& members) { return "{" + members + "}"; }

TEST(SenderStatusParse, FullDocumentFillsEveryMember) {
  // kLogs fills all five SendResult members, so only the sync and update records differ from it.
  const std::string text =
      doc(std::string(R"("last_logs_send": )") + kLogs + R"(, "last_threats_send": )" + kLogs +
          R"(, "last_rules_sync": )" + kSync + R"(, "last_update_check": )" + kUpdate +
          R"(, "last_quarantine_send": )" + kLogs + R"(, "last_patches_send": )" + kLogs +
          R"(, "last_zero_trust_send": )" + kLogs);
  const auto status = SenderStatus::parse(text);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->last_logs_send, kLogsRecord);
  EXPECT_EQ(status->last_threats_send, kLogsRecord);
  EXPECT_EQ(status->last_rules_sync, (SyncStatus{"t", false, 0, UINT64_MAX, "m"}));
  EXPECT_EQ(status->last_update_check, (UpdateCheckStatus{"t", true, "2.0.2", "2.1.0"}));
  EXPECT_EQ(status->last_quarantine_send, kLogsRecord);
  EXPECT_EQ(status->last_patches_send, kLogsRecord);
  EXPECT_EQ(status->last_zero_trust_send, kLogsRecord);
}

// Documents that parse, and which members each yields.
TEST(SenderStatusParse, AcceptedDocumentsAndTheirMembers) {
  // Each case checks only four of the seven members, the only ones these texts touch.
  struct Case {
    std::string text;
    bool logs, threats, sync, update;
  };
  const std::string logs = kLogs;
  // Repeated names are refused only for listed members of a listed record: "zzz" twice, "a" twice
  // and "r" twice all sit in skipped members and the document still parses. The case with "count":
  // -0 expects the record to be read, while -1 is refused below.
  const Case cases[] = {
      {"{}", false, false, false, false},
      {" \n\t{ } \r\n", false, false, false, false},
      {doc(R"("last_logs_send": null, "last_threats_send": )" + logs), false, true, false, false},
      {doc(R"("last_update_check": )" + std::string(kUpdate)), false, false, false, true},
      {doc(R"("last_rules_sync": )" + std::string(kSync) + R"(, "last_update_check": null)"), false,
       false, true, false},
      // Unknown keys are skipped whatever their value.
      {doc(R"("version": 3, "extra": {"a": [1, -2.5e3, {"b": null}]}, "x": "\u00e9",)"
           R"( "last_logs_send": )" +
           logs + R"(, "n": -7, "f": 1.5)"),
       true, false, false, false},
      // ... also inside a record.
      {doc(R"("last_logs_send": {"timestamp": "t", "success": false, "count": 0, "endpoint": "e",)"
           R"( "message": "m", "retries": [1, 2], "server": {"code": 500}})"),
       true, false, false, false},
      // ... whatever it holds: names twice, nesting, numbers of any size.
      {doc(R"("zzz": 1, "zzz": 2, "last_logs_send": )" + logs +
           R"(, "n": 123456789012345678901234567890, "e": -1e99999, "x": )" +
           std::string(200, '[') + std::string(200, ']')),
       true, false, false, false},
      {doc(R"("last_logs_send": {"timestamp": "t", "success": false, "count": -0, "endpoint": "e",)"
           R"( "message": "m", "r": {"a": 1, "a": 2}, "r": 1e400})"),
       true, false, false, false},
      // Keys in any order.
      {doc(R"("last_threats_send": {"message": "m", "endpoint": "e", "count": 1, "success": true,)"
           R"( "timestamp": "t"})"),
       false, true, false, false},
  };
  // ASSERT_TRUE ends the test at the first refused case, before the member checks could look into
  // an empty optional.
  for (const Case& c : cases) {
    const auto status = SenderStatus::parse(c.text);
    ASSERT_TRUE(status) << c.text;
    EXPECT_EQ(status->last_logs_send.has_value(), c.logs) << c.text;
    EXPECT_EQ(status->last_threats_send.has_value(), c.threats) << c.text;
    EXPECT_EQ(status->last_rules_sync.has_value(), c.sync) << c.text;
    EXPECT_EQ(status->last_update_check.has_value(), c.update) << c.text;
  }
}

// Every one of these refuses the whole document, so the valid record beside it is lost too.
TEST(SenderStatusParse, RefusedDocuments) {
  // Every refused document carries this valid record, so a refusal never comes from having nothing
  // to read.
  const std::string logs = std::string(R"("last_logs_send": )") + kLogs;
  // Builds a last_threats_send record from member text; the leading comma joins it after logs.
  auto send = [](const std::string& members) {
    return R"(, "last_threats_send": {)" + members + "}";
  };
  // All SendResult members but count, so each variant below tests one count value on its own.
  const std::string base = R"("timestamp": "t", "success": true, "endpoint": "e", "message": "m")";
  // In order: empty and non-object texts, a record missing count, counts that are negative,
  // fractional, exponent, string, 2^64 or null, a wrongly typed timestamp or success, a listed key
  // twice in a record or at the top level, text after the object, records of the wrong type or
  // missing a member, truncation, and broken JSON in a skipped member.
  const std::string refused[] = {
      "",
      "   \n",
      "null",
      "[]",
      "42",
      R"("text")",
      doc(logs + send(R"("timestamp": "t", "success": true, "count": 1, "message": "m")")),
      doc(logs + send(base + R"(, "count": -1)")),
      doc(logs + send(base + R"(, "count": 2.0)")),
      doc(logs + send(base + R"(, "count": 1e2)")),
      doc(logs + send(base + R"(, "count": "3")")),
      doc(logs + send(base + R"(, "count": 18446744073709551616)")),
      doc(logs + send(base + R"(, "count": null)")),
      doc(logs +
          send(R"("timestamp": 5, "success": true, "count": 1, "endpoint": "e", "message": "m")")),
      doc(logs +
          send(R"("timestamp": "t", "success": 1, "count": 1, "endpoint": "e", "message": "m")")),
      doc(logs +
          send(
              R"("timestamp": "t", "success": "true", "count": 1, "endpoint": "e", "message": "m")")),
      doc(logs + send(base + R"(, "count": 1, "count": 1)")),
      doc(logs + ", " + logs),
      doc(logs) + doc(""),
      doc(logs) + " x",
      doc(logs) + " {}",
      doc(logs + R"(, "last_rules_sync": [])"),
      doc(logs + R"(, "last_update_check": "none")"),
      doc(logs + R"(, "last_update_check": {"timestamp": "t", "update_available": true,)"
                 R"( "current_version": "2.0.2"})"),
      doc(logs + R"(, "last_rules_sync": {"timestamp": "t", "success": true, "sigma_count": 1,)"
                 R"( "message": "m"})"),
      doc(logs).substr(0, 40),       // truncated
      doc(logs + R"(, "x": [1,])"),  // a skipped member is still checked as JSON
  };
  for (const std::string& text : refused) {
    EXPECT_FALSE(SenderStatus::parse(text)) << text;
  }
}

TEST(SenderStatusLoad, ProblemsGiveTheEmptyStatus) {
  TempDir dir;
  const fs::path file = dir.path() / "sender_status.json";
  EXPECT_EQ(SenderStatus::load(file), SenderStatus{});        // no file
  EXPECT_EQ(SenderStatus::load(dir.path()), SenderStatus{});  // a directory

  testing::write_file(file, std::string("{\"last_logs_send\": ") + kLogs + "}");
  // A readable valid file yields its record, so the default results around it show real refusals
  // rather than a load that never succeeds.
  EXPECT_EQ(SenderStatus::load(file).last_logs_send, kLogsRecord);

  // Invalid UTF-8, even inside a skipped member.
  testing::write_file(file, std::string("{\"x\": \"\xff\", \"last_logs_send\": ") + kLogs + "}");
  // One invalid byte inside an unknown member's string still gives the default, although parse
  // would skip that member's value.
  EXPECT_EQ(SenderStatus::load(file), SenderStatus{});

  // The explicit length of 9 keeps the leading NUL from ending the string at zero bytes.
  testing::write_file(file, std::string("\0\x01\x02binary", 9));
  EXPECT_EQ(SenderStatus::load(file), SenderStatus{});
}

TEST(SenderStatusLoad, HugeNestingIsRefusedNotRecursedInto) {
  TempDir dir;
  const fs::path file = dir.path() / "sender_status.json";
  // A million opening brackets with no closers; the test's name asks that the reader refuse this
  // without recursing per level, and the result must be the default status.
  testing::write_file(file, "{\"x\": " + std::string(1'000'000, '[') + "}");
  EXPECT_EQ(SenderStatus::load(file), SenderStatus{});
}

}  // namespace
}  // namespace zentrik
