// One HTTPS GET per client: a fresh libcurl handle for each request, its body kept in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/base/error.h"

namespace zentrik {

// Called while the body arrives: bytes received so far, and the size the server announced
// (0 when it announced none).
using TransferProgress = std::function<void(uint64_t received, uint64_t announced)>;

struct HttpsRequest {
  std::string url;
  // Extra header lines, sent exactly as given ("Name", "value"). A value holding a control
  // character other than a tab is not a valid header value: the request then fails unsent.
  std::vector<std::pair<std::string, std::string>> headers;
  // Server certificate and host name checked against the system's certificate store; when false,
  // any certificate is accepted.
  bool verify_tls = true;
  // Limit on the whole exchange: connecting, sending, and receiving the whole body.
  std::chrono::milliseconds timeout{15000};
  // The body is refused once it grows past this many bytes.
  uint64_t max_body_bytes = UINT64_MAX;
  // Trust anchors to use instead of the system's store (tests of the verification).
  std::optional<std::filesystem::path> ca_file;
  TransferProgress progress;
};

// A response whose head arrived. `body_error` is set when the body did not arrive whole
// (connection lost, time limit, size limit); `body` then holds what came.
struct HttpsResponse {
  long status = 0;
  std::string body;
  std::optional<Error> body_error;
};

// Why no response head came back.
struct HttpsFailure {
  enum class Stage {
    kClient,   // the client could not be created
    kRequest,  // the request was not completed: bad URL or header, network, TLS, time limit
  };
  Stage stage;
  Error error;
};

// Sends a GET request to `request.url` (http or https only; redirects followed, up to 10, never
// from https down to plain http), with proxies taken from the environment as libcurl takes them.
// `request.headers` go only to the scheme, host and port of `request.url`: a redirect to another
// one is followed without them. libcurl is loaded on the first call ("libcurl.so.4", then
// "libcurl-gnutls.so.4"); a library that is missing or too old fails the request at the client
// stage, with a message naming what was found and what is needed.
std::expected<HttpsResponse, HttpsFailure> https_get(const HttpsRequest& request);

// "200 OK", "404 Not Found": the code and its standard reason phrase, or "<unknown status code>".
std::string status_with_reason(long status);

// True when `value` can be sent as an HTTP header value unchanged (no control character other
// than a tab).
bool is_valid_header_value(std::string_view value);

namespace https_detail {

// Refuses a libcurl older than this file needs; the message names the version found (`version`,
// as the library tells it), the library's file name and the version needed.
Status check_curl_version(unsigned version_num, std::string_view version, std::string_view library);

// Loads libcurl from the first of `names` that loads, as the first request does, without
// initialising it; returns its version text. For the tests of the loading.
Result<std::string> load_curl_from(const std::vector<std::string>& names);

// True when the libcurl of `version_num` takes protocol lists as texts, false when it gets them as
// bit masks (before 7.85.0).
bool uses_protocol_texts(unsigned version_num);

}  // namespace https_detail

}  // namespace zentrik
