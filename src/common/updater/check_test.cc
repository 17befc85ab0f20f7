/*
 * Tests the update check in two layers: parse_update_info alone on bodies it must accept or
 * refuse, and check_update_with against the fixture's local server, whose answer each test sets
 * with answer, cut_short, endless, stall or on before calling. The CheckUpdate helpers fix
 * platform windows and version 2.0.2 and pass settings from trusting(timeout), so checks with
 * verification on reach the test server, while calls through check_update use the default
 * settings. Errors are judged by their top message and their chain, which tells the failing stage
 * apart: the request, the status or the body.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/updater/updater.h"
#include "updater_test_support.h"

namespace zentrik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(ParseUpdateInfo, ReadsEveryFieldAndIgnoresOthers) {
  // Leading space and trailing newline, an unknown member holding nested values, and size_bytes at
  // UINT64_MAX, the largest value the unsigned check admits.
  auto info = parse_update_info(
      " {\"update_available\": true, \"current_version\": \"2.0.2\", \"latest_version\": "
      "\"2.1.0\", \"platform\": \"windows\", \"download_url\": \"https://h/f.pkg\", \"sha256\": "
      "\"AB\", \"size_bytes\": 18446744073709551615, \"channel\": [1, {\"x\": null}]}\n");
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(info->update_available);
  EXPECT_EQ(info->current_version, "2.0.2");
  EXPECT_EQ(info->latest_version, "2.1.0");
  EXPECT_EQ(info->platform, "windows");
  EXPECT_EQ(info->download_url, "https://h/f.pkg");
  EXPECT_EQ(info->sha256, "AB");
  EXPECT_EQ(info->size_bytes, UINT64_MAX);

  // Null members count as absent: each optional stays empty rather than failing.
  auto nulls = parse_update_info(
      R"({"update_available": false, "latest_version": null, "size_bytes": null})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->update_available);
  EXPECT_FALSE(nulls->latest_version);
  EXPECT_FALSE(nulls->size_bytes);
}

TEST(ParseUpdateInfo, RefusesWhatIsNotAnUpdateInfo) {
  // Each case fails a different check: empty or HTML text is not JSON, {} lacks update_available,
  // the repeated key is expected to be refused by the JSON parser, 2.1 and false are not strings,
  // -1, 1.5, 1e3, "10" and 2^64 are not unsigned 64-bit integers, text after the object and an
  // array at the top are refused, and the last holds a byte that is not valid UTF-8.
  for (std::string_view body : {
           "",
           "<html><body>Login</body></html>",
           "{}",
           R"({"update_available": null})",
           R"({"update_available": "yes"})",
           R"({"update_available": 1})",
           R"({"update_available": true, "update_available": false})",
           R"({"update_available": true, "latest_version": 2.1})",
           R"({"update_available": true, "sha256": false})",
           R"({"update_available": true, "size_bytes": -1})",
           R"({"update_available": true, "size_bytes": 1.5})",
           R"({"update_available": true, "size_bytes": 1e3})",
           R"({"update_available": true, "size_bytes": "10"})",
           R"({"update_available": true, "size_bytes": 18446744073709551616})",
           R"({"update_available": true} {})",
           R"([{"update_available": true}])",
           "{\"update_available\": true, \"latest_version\": \"\xff\"}",
       }) {
    EXPECT_FALSE(parse_update_info(body)) << body;
  }
}

class CheckUpdate : public testing::UpdateServerTest {
 protected:
  // The path check_update_with appends to the /api/edr base that edr() returns.
  static constexpr const char* kPath = "/api/edr/update/check";

  // Verification stays on but the settings come from trusting, so the fixture's server is reached;
  // only the key and time limit vary between tests.
  Result<UpdateInfo> check(const std::string& server_url, std::string_view key = "key-1",
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return check_update_with(server_url, key, "windows", "2.0.2", true, trusting(timeout));
  }
  std::string edr() const { return server_.base_url() + "/api/edr"; }
};

TEST_F(CheckUpdate, SendsOneGetWithTheKeyToTheTrimmedUrl) {
  server_.answer(kPath, 200, R"({"update_available": false})");
  testing::EventLog events;
  // The same answer serves all four URLs; their trailing slashes are trimmed, so all four reach
  // one target.
  for (const char* suffix : {"", "/", "//", "///"}) {
    ASSERT_TRUE(check(edr() + suffix, "  the key ")) << suffix;
  }
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/edr/update/check?platform=windows&version=2.0.2");
    // The key arrives without its surrounding spaces, and only once per request.
    EXPECT_THAT(request.values("X-EDR-API-Key"), ElementsAre("the key"));
  }
  const std::string url = edr() + "/update/check?platform=windows&version=2.0.2";
  // One info line per check, all alike, so only the first is compared in full and the count
  // confirms four.
  EXPECT_EQ(events.lines()[0], "info common::updater: Checking for updates [url=" + url + "]");
  EXPECT_EQ(events.lines().size(), 4u);
}

TEST_F(CheckUpdate, TheUrlIsBuiltByPlainSubstitution) {
  server_.answer(kPath, 200, R"({"update_available": false})");
  // The version holds & and /, which pass through unescaped: the server sees an extra x parameter
  // in the query.
  ASSERT_TRUE(check_update_with(edr(), "k", "mac-os", "1&x=2/3", true, trusting()));
  EXPECT_EQ(server_.requests().at(0).target,
            "/api/edr/update/check?platform=mac-os&version=1&x=2/3");
}

TEST_F(CheckUpdate, StatusesOutside2xxNameTheirReason) {
  const std::pair<int, std::string> cases[] = {
      {401, "Update check returned 401 Unauthorized"},
      {403, "Update check returned 403 Forbidden"},
      {404, "Update check returned 404 Not Found"},
      {500, "Update check returned 500 Internal Server Error"},
      {502, "Update check returned 502 Bad Gateway"},
      {304, "Update check returned 304 Not Modified"},
      {599, "Update check returned 599 <unknown status code>"},
  };
  // Each status, 304 and the unnamed 599 included, fails with a single message and no cause
  // beneath it, the reason phrase following the number.
  for (const auto& [status, message] : cases) {
    server_.answer(kPath, status, R"({"update_available": false})");
    auto result = check(edr());
    ASSERT_FALSE(result) << status;
    EXPECT_EQ(result.error().chain(), std::vector<std::string>{message});
  }
  // 204 passes the status check, so its empty body reaches the parser and fails there.
  server_.answer(kPath, 204, "");
  EXPECT_EQ(check(edr()).error().message(), "Failed to parse update response");
}

TEST_F(CheckUpdate, BodiesThatAreNotAnUpdateInfoFailToParse) {
  for (const std::string& body :
       {std::string("<!DOCTYPE html><html><body>Portail</body></html>"),
        std::string(R"({"update_available": "yes"})"), std::string(R"({"current_version": "2"})"),
        std::string(R"({"update_available": true, "size_bytes": -1})"),
        std::string("{\"update_available\": true, \"latest_version\": \"\xc3\x28\"}"),
        std::string("{\"update_available\": tru")}) {
    // The text/html content type plays no part; only the body is judged, and each failure carries
    // the context plus the parser's own message.
    server_.answer(kPath, 200, body, "text/html");
    auto result = check(edr());
    ASSERT_FALSE(result) << body;
    EXPECT_EQ(result.error().message(), "Failed to parse update response") << body;
    EXPECT_EQ(result.error().chain().size(), 2u) << body;
  }
}

TEST_F(CheckUpdate, BrokenAndEndlessAnswersFailWithoutHanging) {
  // An answer that stops partway fails at the body read, under the same top message as a parse
  // failure.
  server_.cut_short(kPath, R"({"update_available": fal)", 500);
  auto cut = check(edr());
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "Failed to parse update response");

  // An answer that never ends is cut off at the size limit.
  server_.endless(kPath, std::string(65536, ' '));
  auto endless = check(edr());
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message(), "Failed to parse update response");
  // The cause names the size limit.
  EXPECT_THAT(endless.error().chain()[1], HasSubstr("larger than"));

  // One that trickles in is cut off at the time limit.
  server_.endless(kPath, " ", std::chrono::milliseconds(50));
  // One second against a space every 50 ms: each byte comes well within the limit, so the failure
  // shows the limit bounds the whole answer rather than each pause.
  auto slow = check(edr(), "k", std::chrono::seconds(1));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message(), "Failed to parse update response");
  EXPECT_THAT(slow.error().chain()[1], HasSubstr("timed out"));
}

TEST_F(CheckUpdate, RequestsThatCannotBeCompleted) {
  // Verification against the system's store: the self-signed certificate is refused.
  server_.answer(kPath, 200, R"({"update_available": false})");
  // check_update uses check_settings, under which the fixture's certificate is refused, so this
  // fails at the request stage.
  auto untrusted = check_update(edr(), "k", "windows", "2.0.2", true);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().message(), "Failed to check for updates");
  EXPECT_THAT(untrusted.error().chain()[1], HasSubstr("certificate"));
  // Verification off: accepted.
  EXPECT_TRUE(check_update(edr(), "k", "windows", "2.0.2", false));

  // An empty URL, "/" trimmed to an empty base, and text with spaces all fail before any answer,
  // under the request label.
  for (const std::string& url : {std::string(""), std::string("/"), std::string("not a url")}) {
    auto result = check(url);
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error().message(), "Failed to check for updates") << url;
  }
  // A newline in the key fails at the request stage rather than becoming an extra header.
  auto bad_key = check(edr(), "key\nX-Other: 1");
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().message(), "Failed to check for updates");
  EXPECT_EQ(server_.requests().size(), 1u);  // only the accepted one reached the server
}

TEST_F(CheckUpdate, RedirectsAreFollowed) {
  // The old path answers with a 301 to kPath carrying the query over; the check follows it and
  // reads the final answer.
  server_.on("/old/update/check", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(
        server_.base_url() + "/api/edr/update/check?" + req.target.substr(req.target.find('?') + 1),
        301);
  });
  server_.answer(kPath, 200, R"({"update_available": true, "latest_version": "3.0.0"})");
  auto info = check(server_.base_url() + "/old");
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->latest_version, "3.0.0");
}

// The limits of the two requests: an answer within 15 seconds, a package within 5 minutes.
TEST(RequestSettings, CheckAndDownloadLimits) {
  // The defaults of the two functions: 15 s for the check, 300 s for the download.
  EXPECT_EQ(check_settings().timeout, std::chrono::seconds(15));
  EXPECT_EQ(download_settings().timeout, std::chrono::seconds(300));
}

// A server that never answers is given up on once the limit passes (a short one here; the real
// one is checked above).
TEST_F(CheckUpdate, AServerThatNeverAnswersIsGivenUpOnAtTheLimit) {
  // The server accepts but never answers: unlike the trickling answer above, the timeout comes
  // before any body and is reported under the request label.
  server_.stall(kPath);
  const auto start = std::chrono::steady_clock::now();
  auto result = check(edr(), "k", std::chrono::seconds(1));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to check for updates");
  EXPECT_THAT(result.error().chain()[1], HasSubstr("timed out"));
  // The wait lasted at least the limit, so the check did not give up early.
  EXPECT_GE(waited, std::chrono::seconds(1));
}

}  // namespace
}  // namespace zentrik
