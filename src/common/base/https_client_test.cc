/*
 * Tests https_get against local HTTPS servers from testing::UpdateServerTest, along with its
 * helpers status_with_reason and is_valid_header_value and the libcurl loading checks in
 * https_detail. Each server records the requests it receives, so tests check both what came back
 * and what was actually sent. Failures are checked by their stage: almost every failure here is
 * kRequest, and a response whose body broke still counts as a success that carries body_error.
 */
#include "common/base/https_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater_test_support.h"

namespace zentrik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(StatusWithReason, StandardPhrasesAndUnknownCodes) {
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
  // 599 has no standard phrase, so the placeholder text follows the code.
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

TEST(HeaderValue, ControlCharactersOtherThanTabAreRefused) {
  // Empty values, spaces alone and tabs are all valid; only control characters other than tab are
  // refused.
  for (std::string_view ok : {"", "   ", "abc", "a\tb", "key with spaces", "\xc3\xa9t\xc3\xa9"}) {
    EXPECT_TRUE(is_valid_header_value(ok)) << ok;
  }
  using std::string_view_literals::operator""sv;
  // The sv literals keep the embedded NUL, which a plain char literal would end the view at.
  for (std::string_view bad : {"a\nb"sv, "a\rb"sv, "a\0b"sv, "a\x7f"sv, "\x01"sv}) {
    EXPECT_FALSE(is_valid_header_value(bad));
  }
}

class HttpsGet : public testing::UpdateServerTest {
 protected:
  HttpsRequest request(const std::string& path) const {
    HttpsRequest r;
    r.url = server_.base_url() + path;
    // Every request of this fixture trusts scratch_/ca.pem in place of the system store, which is
    // what lets the first request below pass verification.
    r.ca_file = scratch_.path() / "ca.pem";
    r.timeout = std::chrono::seconds(20);
    return r;
  }
};

TEST_F(HttpsGet, VerificationTrustsOnlyWhatItShould) {
  server_.answer("/x", 200, "body");
  // Trusted through the given authority: the certificate and the host name 127.0.0.1 pass.
  auto trusted = https_get(request("/x"));
  ASSERT_TRUE(trusted) << trusted.error().error.message();
  EXPECT_EQ(trusted->status, 200);
  EXPECT_EQ(trusted->body, "body");

  // The system's store does not know the self-signed certificate.
  HttpsRequest system_store = request("/x");
  system_store.ca_file.reset();
  auto refused = https_get(system_store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, HttpsFailure::Stage::kRequest);
  EXPECT_THAT(refused.error().error.message(), HasSubstr("certificate"));

  // Verification off accepts it.
  system_store.verify_tls = false;
  EXPECT_TRUE(https_get(system_store));
}

TEST_F(HttpsGet, HeadersAreSentAsGivenAndBadValuesAreNotSentAtAll) {
  server_.answer("/h", 200, "");
  HttpsRequest r = request("/h?a=b&c=d/e");
  r.headers = {{"X-EDR-API-Key", " key with  spaces "}};
  ASSERT_TRUE(https_get(r));
  r.headers = {{"X-EDR-API-Key", "   "}};
  ASSERT_TRUE(https_get(r));
  // A CR LF in a value is refused before anything is sent, so the server records only the two
  // earlier requests.
  r.headers = {{"X-EDR-API-Key", "abc\r\nX-Injected: 1"}};
  auto bad = https_get(r);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().stage, HttpsFailure::Stage::kRequest);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/h?a=b&c=d/e");
  // The server trims the white space around a value, as HTTP defines it.
  EXPECT_THAT(requests[0].values("X-EDR-API-Key"), ElementsAre("key with  spaces"));
  // Sent with an empty value (what white space alone means in HTTP), which this server drops.
  EXPECT_THAT(requests[1].values("X-EDR-API-Key"), ::testing::Each(""));
}

TEST_F(HttpsGet, RedirectsAreFollowedUpToTen) {
  // Creates /r0 to /r10, each redirecting to the next with 307 (even i) or 301 (odd i), so both
  // kinds of redirect are counted.
  for (int i = 0; i < 11; ++i) {
    server_.on(
        "/r" + std::to_string(i), [this, i](const httplib::Request&, httplib::Response& res) {
          res.set_redirect(server_.base_url() + "/r" + std::to_string(i + 1), i % 2 ? 301 : 307);
        });
  }
  server_.answer("/r11", 200, "landed");
  // From /r1, the redirects at /r1 through /r10 make exactly ten before /r11 answers, which is the
  // limit.
  auto ten = https_get(request("/r1"));
  ASSERT_TRUE(ten) << ten.error().error.message();
  EXPECT_EQ(ten->body, "landed");

  // From /r0 there are eleven redirects, one over the limit, so the request fails.
  auto eleven = https_get(request("/r0"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().stage, HttpsFailure::Stage::kRequest);
  EXPECT_THAT(eleven.error().error.message(), HasSubstr("redirect"));
}

TEST_F(HttpsGet, NeverRedirectedFromHttpsToPlainHttpNorToOtherSchemes) {
  for (const std::string& target :
       std::vector<std::string>{"http://127.0.0.1:1/plain", "file:///etc/passwd"}) {
    server_.on("/down", [target](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(target, 302);
    });
    auto result = https_get(request("/down"));
    ASSERT_FALSE(result) << target;
    EXPECT_EQ(result.error().stage, HttpsFailure::Stage::kRequest);
    EXPECT_THAT(result.error().error.message(), HasSubstr("not supported")) << target;
  }
  HttpsRequest local = request("");
  local.url = "file:///etc/hostname";
  EXPECT_FALSE(https_get(local));
}

TEST_F(HttpsGet, BodyFailuresAfterTheHeadKeepTheStatus) {
  // The head with status 200 arrives but the body does not arrive whole; the response is still
  // returned, with body_error set.
  server_.cut_short("/cut", "partial", 1000);
  auto cut = https_get(request("/cut"));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 200);
  ASSERT_TRUE(cut->body_error);

  server_.endless("/endless", std::string(4096, 'x'));
  HttpsRequest limited = request("/endless");
  // The endless body passes the limit, and the kept body never grows beyond it.
  limited.max_body_bytes = 100000;
  auto endless = https_get(limited);
  ASSERT_TRUE(endless);
  ASSERT_TRUE(endless->body_error);
  EXPECT_EQ(endless->body_error->message(), "response body larger than 100000 bytes");
  EXPECT_LE(endless->body.size(), 100000u);
}

TEST_F(HttpsGet, ProgressReportsTheAnnouncedSize) {
  server_.answer("/p", 200, std::string(300000, 'p'), "application/octet-stream");
  HttpsRequest r = request("/p");
  uint64_t last_received = 0, last_announced = 0;
  r.progress = [&](uint64_t received, uint64_t announced) {
    // Reports never go backward, and the last one must match both the full size and the announced
    // size.
    EXPECT_GE(received, last_received);
    last_received = received;
    last_announced = announced;
  };
  ASSERT_TRUE(https_get(r));
  EXPECT_EQ(last_announced, 300000u);
  EXPECT_EQ(last_received, 300000u);
}

TEST_F(HttpsGet, UnusableUrlsFailTheRequest) {
  for (const std::string& url :
       std::vector<std::string>{"", "/update/check", "https://", "ht tp://x"}) {
    HttpsRequest r = request("");
    r.url = url;
    auto result = https_get(r);
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error().stage, HttpsFailure::Stage::kRequest) << url;
  }
}

}  // namespace
}  // namespace zentrik

namespace zentrik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Two real servers on two ports of 127.0.0.1: one origin each.
class HttpsRedirect : public testing::UpdateServerTest {
 protected:
  void SetUp() override {
    UpdateServerTest::SetUp();
    // One CA file holds the certificates of both servers, so a redirect to either one passes
    // verification.
    testing::put_file(scratch_.path() / "both.pem",
                      server_.certificate_pem() + other_.certificate_pem());
  }
  HttpsRequest keyed(const std::string& url) const {
    HttpsRequest r;
    r.url = url;
    r.headers = {{"X-EDR-API-Key", "cle-secrete"}};
    r.ca_file = scratch_.path() / "both.pem";
    r.timeout = std::chrono::seconds(20);
    return r;
  }
  sim::UpdateServer other_;
};

TEST_F(HttpsRedirect, TheRequestsHeadersStayWithItsOrigin) {
  server_.on("/same", [this](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server_.base_url() + "/landing", 302);
  });
  server_.on("/away", [this](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other_.base_url() + "/landing", 307);
  });
  // Another port of the same host is another origin; so is "localhost" for 127.0.0.1.
  server_.on("/by-name", [this](const httplib::Request&, httplib::Response& res) {
    // Same port but host name localhost: counted as another origin, so the header is dropped even
    // though the same server answers.
    res.set_redirect("https://localhost:" + std::to_string(server_.port()) + "/landing", 301);
  });
  server_.answer("/landing", 200, "here");
  other_.on("/landing", [this](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server_.base_url() + "/landing", 302);
  });

  auto same = https_get(keyed(server_.base_url() + "/same"));
  ASSERT_TRUE(same) << same.error().error.message();
  EXPECT_EQ(same->body, "here");
  auto away = https_get(keyed(server_.base_url() + "/away"));
  ASSERT_TRUE(away) << away.error().error.message();
  EXPECT_EQ(away->body, "here");
  auto by_name = https_get(keyed(server_.base_url() + "/by-name"));
  ASSERT_TRUE(by_name) << by_name.error().error.message();

  const auto ours = server_.requests();
  // Six requests: /same and its landing, /away and the return from other_, /by-name and its
  // landing under localhost.
  ASSERT_EQ(ours.size(), 6u);
  // /same and its landing: the key both times.
  EXPECT_THAT(ours[0].values("X-EDR-API-Key"), ElementsAre("cle-secrete"));
  EXPECT_THAT(ours[1].values("X-EDR-API-Key"), ElementsAre("cle-secrete"));
  // /away with the key, the other server without, and back home with it again.
  EXPECT_THAT(ours[2].values("X-EDR-API-Key"), ElementsAre("cle-secrete"));
  EXPECT_EQ(ours[3].target, "/landing");
  EXPECT_THAT(ours[3].values("X-EDR-API-Key"), ElementsAre("cle-secrete"));
  // /by-name with the key, its landing under another host name without.
  EXPECT_THAT(ours[4].values("X-EDR-API-Key"), ElementsAre("cle-secrete"));
  // This landing was reached through localhost, a different origin, so the header was not sent.
  EXPECT_THAT(ours[5].values("X-EDR-API-Key"), IsEmpty());
  const auto theirs = other_.requests();
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0].target, "/landing");
  EXPECT_THAT(theirs[0].values("X-EDR-API-Key"), IsEmpty());
}

TEST_F(HttpsRedirect, AnExceptionInAHandlerStopsTheTransferAndComesBackAsAnError) {
  server_.answer("/p", 200, std::string(300000, 'p'), "application/octet-stream");
  HttpsRequest r = keyed(server_.base_url() + "/p");
  // The handler throws on its first call; the transfer stops but the head has already arrived, so
  // the result is a response with body_error, not a failure.
  r.progress = [](uint64_t, uint64_t) { throw std::runtime_error("console gone"); };
  auto result = https_get(r);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  ASSERT_TRUE(result->body_error);
  EXPECT_EQ(result->body_error->message(),
            "transfer stopped by an error of its handler: console gone");
}

TEST(CurlLibrary, VersionsOlderThanNeededAreNamedWithWhatIsNeeded) {
  // 7.62.0 is the lowest version accepted; the refusal message below names it.
  EXPECT_TRUE(https_detail::check_curl_version(0x073e00, "7.62.0", "libcurl.so.4"));
  EXPECT_TRUE(https_detail::check_curl_version(0x075801, "7.88.1", "libcurl.so.4"));
  const auto old = https_detail::check_curl_version(0x073d01, "7.61.1", "libcurl-gnutls.so.4");
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().message(),
            "libcurl 7.62.0 or later is needed, found 7.61.1 (libcurl-gnutls.so.4)");
  // These two numbers sit on either side of 7.85.0, where protocol lists change from bit masks to
  // texts.
  EXPECT_FALSE(https_detail::uses_protocol_texts(0x075400));
  EXPECT_TRUE(https_detail::uses_protocol_texts(0x075500));
}

TEST(CurlLibrary, NamesAreTriedInOrderAndEveryFailureIsReported) {
  // libc.so.6 loads but is not a libcurl; the message must name each name that was tried and why
  // it failed.
  const auto missing = https_detail::load_curl_from({"libcurl-missing.so.9", "libc.so.6"});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), ::testing::StartsWith("could not load libcurl: "));
  EXPECT_THAT(missing.error().message(), HasSubstr("libcurl-missing.so.9"));
  EXPECT_THAT(missing.error().message(), HasSubstr("libc.so.6: not a libcurl"));

  // The first name is missing, so the second one is used, and its version text is returned.
  const auto second = https_detail::load_curl_from({"libcurl-missing.so.9", "libcurl.so.4"});
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_THAT(*second, ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+.*"));
}

}  // namespace
}  // namespace zentrik
