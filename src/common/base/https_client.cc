#include "common/base/https_client.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <strings.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace zentrik {
namespace {

constexpr long kMaxRedirects = 10;

// libcurl is loaded when the first request is made, not when the tool starts: linked in, it and
// the score of libraries it needs would triple the start-up time of every command, and only
// --update talks to the network.
struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The file name of the system's libcurl.
#if defined(__APPLE__)
constexpr const char* curl_library_name() { return "/usr/lib/libcurl.4.dylib"; }
#else
constexpr const char* curl_library_name() { return "libcurl.so.4"; }
#endif

template <class F>
bool bind(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

// Loads libcurl and initialises it, once per process; the error says why it could not be.
const std::expected<CurlApi, std::string>& curl_api() {
  static const std::expected<CurlApi, std::string> api =
      []() -> std::expected<CurlApi, std::string> {
    void* library = ::dlopen(curl_library_name(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = ::dlerror();
      return std::unexpected(std::string("could not load libcurl: ") +
                             (why != nullptr ? why : curl_library_name()));
    }
    CurlApi f{};
    const bool bound = bind(library, "curl_global_init", f.global_init) &&
                       bind(library, "curl_easy_init", f.easy_init) &&
                       bind(library, "curl_easy_cleanup", f.easy_cleanup) &&
                       bind(library, "curl_easy_setopt", f.easy_setopt) &&
                       bind(library, "curl_easy_perform", f.easy_perform) &&
                       bind(library, "curl_easy_getinfo", f.easy_getinfo) &&
                       bind(library, "curl_easy_strerror", f.easy_strerror) &&
                       bind(library, "curl_slist_append", f.slist_append) &&
                       bind(library, "curl_slist_free_all", f.slist_free_all);
    if (!bound) return std::unexpected(std::string("libcurl lacks a function this tool needs"));
    if (f.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      return std::unexpected(std::string("could not initialise libcurl"));
    }
    return f;
  }();
  return api;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_api()->easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_api()->slist_free_all(list); }
};

// What the callbacks see of one transfer.
struct Transfer {
  const HttpsRequest* request;
  HttpsResponse response;
  bool following_redirects = true;
  // The head of the response being received, and whether it is the final one: a complete head
  // that is neither informational (1xx) nor a redirect that libcurl goes on to follow.
  long head_status = 0;
  bool head_has_location = false;
  bool final_head = false;
  bool over_limit = false;
};

// Status line "HTTP/1.1 404 Not Found" or "HTTP/2 404": the code, or 0.
long status_of_line(std::string_view line) {
  if (!line.starts_with("HTTP/")) return 0;
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

bool is_followed_redirect(long status, bool has_location) {
  return has_location &&
         (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (const long code = status_of_line(line)) {
    t->head_status = code;
    t->head_has_location = false;
    t->final_head = false;
    t->response.body.clear();
  } else if (line == "\r\n" || line == "\n") {
    t->final_head =
        t->head_status >= 200 &&
        !(t->following_redirects && is_followed_redirect(t->head_status, t->head_has_location));
  } else if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
    t->head_has_location = true;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n > t->request->max_body_bytes - t->response.body.size()) {
    t->over_limit = true;
    return 0;  // makes libcurl stop with a write error
  }
  t->response.body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->final_head && t->request->progress) {
    t->request->progress(static_cast<uint64_t>(dlnow), static_cast<uint64_t>(dltotal));
  }
  return 0;
}

// libcurl drops a custom header whose value is empty or only white space unless it is written
// "Name;": that form sends the name with an empty value, which is what such a value means in HTTP.
std::string header_line(const std::string& name, const std::string& value) {
  if (value.find_first_not_of(" \t") == std::string::npos) return name + ";";
  return name + ": " + value;
}

}  // namespace

bool is_valid_header_value(std::string_view value) {
  for (const unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

std::expected<HttpsResponse, HttpsFailure> https_get(const HttpsRequest& request) {
  auto failure = [](HttpsFailure::Stage stage, std::string message) {
    return std::unexpected(HttpsFailure{stage, Error(std::move(message))});
  };
  const auto& api = curl_api();
  if (!api) return failure(HttpsFailure::Stage::kClient, api.error());
  const CurlApi& c = *api;
  std::unique_ptr<CURL, CurlDeleter> curl(c.easy_init());
  if (!curl) return failure(HttpsFailure::Stage::kClient, "could not create an HTTP client");

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header_value(value)) {
      return failure(HttpsFailure::Stage::kRequest,
                     "builder error: invalid value for header " + name);
    }
    curl_slist* grown = c.slist_append(headers.get(), header_line(name, value).c_str());
    if (!grown) return failure(HttpsFailure::Stage::kClient, "out of memory");
    (void)headers.release();
    headers.reset(grown);
  }

  Transfer transfer{&request, {}};
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  // A plain-http start may be sent on to https, an https start never down to plain http.
  const char* redirect_protocols =
      std::string_view(request.url).starts_with("https:") ? "https" : "http,https";
  bool ok = c.easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            // A proxy's answer to CONNECT is not the server's response head.
            c.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())) ==
                CURLE_OK &&
            c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, request.verify_tls ? 1L : 0L) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, request.verify_tls ? 2L : 0L) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  if (ok && request.ca_file) {
    ok = c.easy_setopt(h, CURLOPT_CAINFO, request.ca_file->c_str()) == CURLE_OK &&
         c.easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (ok && request.progress) {
    ok = c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
         c.easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
         c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  }
  if (!ok) return failure(HttpsFailure::Stage::kClient, "could not configure the HTTP client");

  const CURLcode rc = c.easy_perform(h);
  if (rc == CURLE_OK) {
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
  }
  std::string message = error_text[0] != '\0' ? error_text : c.easy_strerror(rc);
  if (transfer.over_limit) {
    message = "response body larger than " + std::to_string(request.max_body_bytes) + " bytes";
  }
  if (!transfer.final_head) return failure(HttpsFailure::Stage::kRequest, std::move(message));
  transfer.response.status = transfer.head_status;
  transfer.response.body_error = Error(std::move(message));
  return std::move(transfer.response);
}

std::string status_with_reason(long status) {
  static constexpr std::pair<long, std::string_view> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return std::to_string(status) + " " + std::string(reason);
  }
  return std::to_string(status) + " <unknown status code>";
}

}  // namespace zentrik
