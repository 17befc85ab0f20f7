/*
 * Exercises read_from on a file in a fresh temporary directory, capturing standard error to tell
 * the silent outcomes (no file, unreadable, not UTF-8) apart from malformed documents, which must
 * print exactly one line naming members and places but never values. Table tests check which
 * documents are accepted, the exact message with line and column for each rejection, and that the
 * API key never appears in the output; a last test calls parse with no file at all.
 */
#include "common/managed_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace zentrik::managed_config {
namespace {

namespace fs = std::filesystem;

// A temporary directory holding the managed file under test.
class ManagedConfigTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place inside the string's buffer, so afterwards pattern names
  // the directory it created; a null return stops the test before any path is used.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "managed-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ / "managed.json";
  }
  // The error_code overloads keep teardown from throwing when the file was never written or path_
  // points below a regular file; owner permissions are added back first, undoing the perms::none
  // set by the unreadable-file test.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  // Binary mode writes the bytes unchanged, and each call truncates, so loops reuse one file
  // holding only the latest text.
  void write(const std::string& content) {
    std::ofstream out(path_, std::ios::binary);
    out << content;
  }

  // read_from on the file, with what it wrote to standard error.
  std::optional<ManagedConfig> read_capturing(std::string* err) {
    ::testing::internal::CaptureStderr();
    std::optional<ManagedConfig> config = read_from(path_);
    *err = ::testing::internal::GetCapturedStderr();
    return config;
  }

  // Rebuilds read_from's line byte for byte, the escaped bytes spelling the same dash it prints,
  // so any extra or missing text fails the comparison.
  std::string rejection_line(const std::string& message) const {
    return "managed_config: failed to parse " + path_.string() + ": " + message +
           " \xE2\x80\x94 falling back to config.toml\n";
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(ManagedConfigTest, NoFileGivesNoOverlaySilently) {
  std::string err;
  EXPECT_FALSE(read_capturing(&err).has_value());
  EXPECT_EQ(err, "");
}

TEST_F(ManagedConfigTest, UnusableFileGivesNoOverlaySilently) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"not UTF-8", [&] { write("{\"api_key\": \"\xFF\"}"); }},
      {"a directory", [&] { fs::create_directory(path_); }},
      {"below a regular file",
       [&] {
         write("{}");
         // The new path's parent is the regular file just written, so it cannot be opened and
         // reading fails silently.
         path_ = path_ / "managed.json";
       }},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // Reset before every case because the previous prepare may have moved path_ below a file, and
    // cleared so that a directory or file left by an earlier case cannot carry over.
    path_ = dir_ / "managed.json";
    fs::remove_all(path_, ec);
    c.prepare();
    std::string err;
    EXPECT_FALSE(read_capturing(&err).has_value()) << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST_F(ManagedConfigTest, UnreadableFileGivesNoOverlaySilently) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  write("{\"api_key\": \"k\"}");
  // With no permission bits the open fails, and read_from returns nothing without output; root is
  // skipped above because it would read the file anyway.
  fs::permissions(path_, fs::perms::none);
  std::string err;
  EXPECT_FALSE(read_capturing(&err).has_value());
  EXPECT_EQ(err, "");
}

TEST_F(ManagedConfigTest, ReadsEveryMember) {
  write(R"({
    "server_url": "https://mdm.example/edr",
    "api_key": "k-123",
    "tenant_hint": "acme",
    "skip_onboarding": true,
    "flags": {"send_posture_to_soc": true, "send_audit_log_to_soc": false},
    "feed_pubkeys": [{"key_id": "a", "pubkey_hex": "00ff"}, {"key_id": "b", "pubkey_hex": ""}],
    "mdm_provider": "jamf-like",
    "report_mdm_provider": false
  })");
  std::string err;
  const std::optional<ManagedConfig> config = read_capturing(&err);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(err, "");
  EXPECT_EQ(config->server_url, "https://mdm.example/edr");
  EXPECT_EQ(config->api_key, "k-123");
  EXPECT_EQ(config->tenant_hint, "acme");
  EXPECT_EQ(config->skip_onboarding, true);
  ASSERT_TRUE(config->flags.has_value());
  EXPECT_EQ(config->flags->send_posture_to_soc, true);
  EXPECT_EQ(config->flags->send_audit_log_to_soc, false);
  // An omitted flag stays empty rather than becoming false.
  EXPECT_EQ(config->flags->send_inventory_to_soc, std::nullopt);
  ASSERT_TRUE(config->feed_pubkeys.has_value());
  ASSERT_EQ(config->feed_pubkeys->size(), 2u);
  EXPECT_EQ((*config->feed_pubkeys)[0].key_id, "a");
  EXPECT_EQ((*config->feed_pubkeys)[0].pubkey_hex, "00ff");
  EXPECT_EQ((*config->feed_pubkeys)[1].key_id, "b");
  // An empty string still counts as given: only presence and type are checked.
  EXPECT_EQ((*config->feed_pubkeys)[1].pubkey_hex, "");
  EXPECT_EQ(config->mdm_provider, "jamf-like");
  EXPECT_EQ(config->report_mdm_provider, false);
}

// Documents that are accepted, with the connection settings they give.
struct AcceptCase {
  // Only the two connection settings are compared; ReadsEveryMember covers the others.
  const char* name;
  std::string text;
  std::optional<std::string> server_url;
  std::optional<std::string> api_key;
};

TEST_F(ManagedConfigTest, AcceptsValidDocuments) {
  // The rows trace the reader's rules. Null equals absence at every level, and undeclared members
  // are skipped whatever their value or repetition, because duplicate checks apply only to
  // declared names. Names match with case, so Server_URL holding a number is just another
  // undeclared member.
  const AcceptCase cases[] = {
      {"empty object", "{}", std::nullopt, std::nullopt},
      {"only api_key", R"({"api_key": "k"})", std::nullopt, "k"},
      {"server_url null", R"({"server_url": null, "api_key": "k"})", std::nullopt, "k"},
      {"empty api_key", R"({"api_key": ""})", std::nullopt, ""},
      {"every member null",
       R"({"server_url": null, "api_key": null, "tenant_hint": null, "skip_onboarding": null,
           "flags": null, "feed_pubkeys": null, "mdm_provider": null,
           "report_mdm_provider": null})",
       std::nullopt, std::nullopt},
      {"undeclared members at every level",
       R"({"extra": [1, {"x": null}], "flags": {"future_flag": 3},
           "feed_pubkeys": [{"key_id": "a", "pubkey_hex": "b", "algo": 7}],
           "server_url": "https://s"})",
       "https://s", std::nullopt},
      {"undeclared members twice, with numbers of any size",
       R"({"extra": 1, "extra": 2e999, "flags": {"x": {"y": 1, "y": 2}, "x": 1},
           "feed_pubkeys": [{"key_id": "a", "pubkey_hex": "b", "n": 1, "n": -0}],
           "api_key": "k"})",
       std::nullopt, "k"},
      {"names are case-sensitive", R"({"Server_URL": 5, "API_KEY": true, "api_key": "k"})",
       std::nullopt, "k"},
      {"white space around", " \n\t{\"server_url\": \"u\"}\r\n ", "u", std::nullopt},
      {"empty flags and key list", R"({"flags": {}, "feed_pubkeys": []})", std::nullopt,
       std::nullopt},
      {"flag null", R"({"flags": {"send_posture_to_soc": null}})", std::nullopt, std::nullopt},
  };
  // write truncates, so each row reads only its own text.
  for (const AcceptCase& c : cases) {
    write(c.text);
    std::string err;
    const std::optional<ManagedConfig> config = read_capturing(&err);
    ASSERT_TRUE(config.has_value()) << c.name << ": " << err;
    EXPECT_EQ(err, "") << c.name;
    EXPECT_EQ(config->server_url, c.server_url) << c.name;
    EXPECT_EQ(config->api_key, c.api_key) << c.name;
  }
}

struct RejectCase {
  const char* name;
  std::string text;
  std::string message;
};

TEST_F(ManagedConfigTest, RejectsMalformedDocumentsWithOneLine) {
  // Columns are one-based and point at the offending value. In the key-entry row `{` is column 1
  // and the second entry's `3` lands at column 55, while the missing-member rows point at the
  // entry's opening brace, column 19.
  const RejectCase cases[] = {
      {"server_url a number", R"({"server_url":42})",
       "invalid type for `server_url`: expected a string at line 1 column 15"},
      {"api_key a boolean", "{\n  \"api_key\": true\n}",
       "invalid type for `api_key`: expected a string at line 2 column 14"},
      {"tenant_hint an object", R"({"tenant_hint": {}})",
       "invalid type for `tenant_hint`: expected a string at line 1 column 17"},
      {"skip_onboarding a string", R"({"skip_onboarding": "true"})",
       "invalid type for `skip_onboarding`: expected a boolean at line 1 column 21"},
      {"report_mdm_provider a number", R"({"report_mdm_provider": 1})",
       "invalid type for `report_mdm_provider`: expected a boolean at line 1 column 25"},
      {"mdm_provider a list", R"({"mdm_provider": ["x"]})",
       "invalid type for `mdm_provider`: expected a string at line 1 column 18"},
      {"flags a list", R"({"flags": []})",
       "invalid type for `flags`: expected an object at line 1 column 11"},
      {"flag a string", R"({"flags": {"send_inventory_to_soc": "yes"}})",
       "invalid type for `flags.send_inventory_to_soc`: expected a boolean at line 1 column 37"},
      {"feed_pubkeys an object", R"({"feed_pubkeys": {}})",
       "invalid type for `feed_pubkeys`: expected an array at line 1 column 18"},
      {"key entry not an object", R"({"feed_pubkeys": [{"key_id": "a", "pubkey_hex": "b"}, 3]})",
       "invalid type for `feed_pubkeys[1]`: expected an object at line 1 column 55"},
      {"key without pubkey_hex", R"({"feed_pubkeys": [{"key_id": "a"}]})",
       "missing member `pubkey_hex` in `feed_pubkeys[0]` at line 1 column 19"},
      {"key without key_id", R"({"feed_pubkeys": [{"pubkey_hex": "a"}]})",
       "missing member `key_id` in `feed_pubkeys[0]` at line 1 column 19"},
      {"key_id null", R"({"feed_pubkeys": [{"key_id": null, "pubkey_hex": "a"}]})",
       "missing member `key_id` in `feed_pubkeys[0]` at line 1 column 19"},
      {"key_id a number", R"({"feed_pubkeys": [{"key_id": 1, "pubkey_hex": "a"}]})",
       "invalid type for `feed_pubkeys[0].key_id`: expected a string at line 1 column 30"},
      {"not an object", R"(["server_url"])", "invalid type: expected an object at line 1 column 1"},
      {"null document", "null", "invalid type: expected an object at line 1 column 1"},
      {"trailing characters", R"({"api_key": "k"} x)", "trailing characters at line 1 column 18"},
      {"second object", "{}\n{}", "trailing characters at line 2 column 1"},
      {"syntax error", R"({"api_key": "k",})", "expected object key at line 1 column 17"},
      {"empty file", "", "unexpected end of input at line 1 column 1"},
      {"duplicate member", R"({"api_key": "a", "api_key": "b"})",
       "duplicate key at line 1 column 18"},
  };
  for (const RejectCase& c : cases) {
    write(c.text);
    std::string err;
    EXPECT_FALSE(read_capturing(&err).has_value()) << c.name;
    // The whole captured output must equal one rejection line, so a second line or a stray value
    // fails the row.
    EXPECT_EQ(err, rejection_line(c.message)) << c.name;
  }
}

// The API key must not leak into the standard-error line, whatever is wrong around it.
TEST_F(ManagedConfigTest, RejectionNeverShowsTheFileContent) {
  // The check below looks for the ten-digit tail, a run that no line or column number in these
  // short documents can reach.
  const std::string key = "sk-live-0123456789";
  // Each document is malformed differently around the key: a type error elsewhere, the key
  // repeated after the object, a control byte inside the string, the key unquoted, the member
  // duplicated, and the key given as a flag value.
  const std::string documents[] = {
      "{\"api_key\": \"" + key + "\", \"server_url\": 1}",
      "{\"api_key\": \"" + key + "\"} " + key,
      "{\"api_key\": \"" + key + "\x01\"}",
      "{\"api_key\": " + key + "}",
      "{\"api_key\": \"" + key + "\", \"api_key\": \"" + key + "\"}",
      "{\"flags\": {\"send_posture_to_soc\": \"" + key + "\"}}",
  };
  for (const std::string& text : documents) {
    write(text);
    std::string err;
    EXPECT_FALSE(read_capturing(&err).has_value()) << text;
    // A non-empty line proves the rejection was printed, so the absence check below is not passed
    // on empty output.
    EXPECT_NE(err, "") << text;
    EXPECT_EQ(err.find("0123456789"), std::string::npos) << err;
  }
}

// parse needs no file. An empty api_key is a given value, not absence, and an array document fails
// on its type.
TEST(ManagedConfigParse, ParsesTextDirectly) {
  const Result<ManagedConfig> config = parse(R"({"server_url": "https://a", "api_key": ""})");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->server_url, "https://a");
  EXPECT_EQ(config->api_key, "");
  EXPECT_FALSE(parse("[]").has_value());
}

}  // namespace
}  // namespace zentrik::managed_config
