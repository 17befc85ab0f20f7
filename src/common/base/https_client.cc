#include "common/base/https_client.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <strings.h>

#include <cctype>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "common/base/platform.h"

namespace zentrik {
namespace {

constexpr int kMaxRedirects = 10;

// The oldest libcurl with everything this file calls (its URL interface came with 7.62.0); the
// protocol lists as texts came with 7.85.0, and older ones get the same lists as bit masks.
constexpr unsigned kOldestCurl = 0x073e00;
constexpr unsigned kCurlWithProtocolTexts = 0x075500;

// libcurl is loaded when the first request is made, not when the tool starts: linked in, it and
// the score of libraries it needs would triple the start-up time of every command, and only
// --update talks to the network.
struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_version_info) version_info;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_free) free;
  unsigned version_num = 0;
};

template <class F>
bool bind(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

// Loads the first of `names` that loads, checks its version and binds its functions; initialises
// it when `initialise`. The error names what was tried and why it failed.
std::expected<CurlApi, std::string> load_curl(const std::vector<std::string>& names,
                                              bool initialise) {
  std::string tried;
  for (const std::string& name : names) {
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = ::dlerror();
      tried += (tried.empty() ? "" : "; ") + (why != nullptr ? std::string(why) : name);
      continue;
    }
    CurlApi f{};
    if (!bind(library, "curl_version_info", f.version_info)) {
      ::dlclose(library);
      tried += (tried.empty() ? "" : "; ") + name + ": not a libcurl";
      continue;
    }
    const curl_version_info_data* info = f.version_info(CURLVERSION_NOW);
    const unsigned version = info != nullptr ? info->version_num : 0;
    if (auto usable = https_detail::check_curl_version(
            version, info != nullptr && info->version != nullptr ? info->version : "?", name);
        !usable) {
      ::dlclose(library);
      return std::unexpected(usable.error().message());
    }
    f.version_num = version;
    const bool bound =
        bind(library, "curl_global_init", f.global_init) &&
        bind(library, "curl_easy_init", f.easy_init) &&
        bind(library, "curl_easy_cleanup", f.easy_cleanup) &&
        bind(library, "curl_easy_setopt", f.easy_setopt) &&
        bind(library, "curl_easy_perform", f.easy_perform) &&
        bind(library, "curl_easy_getinfo", f.easy_getinfo) &&
        bind(library, "curl_easy_strerror", f.easy_strerror) &&
        bind(library, "curl_slist_append", f.slist_append) &&
        bind(library, "curl_slist_free_all", f.slist_free_all) &&
        bind(library, "curl_url", f.url) && bind(library, "curl_url_cleanup", f.url_cleanup) &&
        bind(library, "curl_url_set", f.url_set) && bind(library, "curl_url_get", f.url_get) &&
        bind(library, "curl_free", f.free);
    if (!bound) {
      ::dlclose(library);
      return std::unexpected(name + " lacks a function this tool needs");
    }
    if (initialise && f.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      return std::unexpected(std::string("could not initialise libcurl"));
    }
    return f;
  }
  return std::unexpected("could not load libcurl: " + tried);
}

// Loads libcurl and initialises it, once per process; the error says why it could not be.
const std::expected<CurlApi, std::string>& curl_api() {
  static const std::expected<CurlApi, std::string> api = load_curl(curl_library_names(), true);
  return api;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_api()->easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_api()->slist_free_all(list); }
};

// Scheme, host and port of an absolute URL ("https", "example.com", "443"), lower-cased; empty
// when the URL cannot be read.
std::string origin_of(const CurlApi& c, const std::string& url) {
  CURLU* parsed = c.url();
  if (parsed == nullptr) return "";
  std::string origin;
  if (c.url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
      char* text = nullptr;
      if (c.url_get(parsed, part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || text == nullptr) {
        origin.clear();
        break;
      }
      origin += std::string(text) + "|";
      c.free(text);
    }
  }
  c.url_cleanup(parsed);
  for (char& ch : origin) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return origin;
}

// What the callbacks see of one exchange.
struct Transfer {
  const HttpsRequest* request;
  HttpsResponse response;
  // The head of the response being received, and whether it is the final one: a complete head
  // that is neither informational (1xx) nor a redirect that is followed.
  long head_status = 0;
  bool head_has_location = false;
  bool final_head = false;
  bool over_limit = false;
  // Set when a callback met an exception: it stopped the transfer, and this says why.
  std::optional<std::string> callback_error = std::nullopt;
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

// libcurl calls these from its C frames: an exception must not go through them. Each catches
// everything, keeps the reason and makes libcurl stop the transfer with an error.
std::string exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  try {
    const size_t n = size * count;
    std::string_view line(data, n);
    if (const long code = status_of_line(line)) {
      t->head_status = code;
      t->head_has_location = false;
      t->final_head = false;
      t->response.body.clear();
    } else if (line == "\r\n" || line == "\n") {
      t->final_head =
          t->head_status >= 200 && !is_followed_redirect(t->head_status, t->head_has_location);
    } else if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
      t->head_has_location = true;
    }
    return n;
  } catch (...) {
    t->callback_error = exception_text();
    return 0;  // makes libcurl stop with a write error
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  try {
    const size_t n = size * count;
    if (n > t->request->max_body_bytes - t->response.body.size()) {
      t->over_limit = true;
      return 0;  // makes libcurl stop with a write error
    }
    t->response.body.append(data, n);
    return n;
  } catch (...) {
    t->callback_error = exception_text();
    return 0;
  }
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  try {
    if (t->final_head && t->request->progress) {
      t->request->progress(static_cast<uint64_t>(dlnow), static_cast<uint64_t>(dltotal));
    }
    return 0;
  } catch (...) {
    t->callback_error = exception_text();
    return 1;  // makes libcurl stop with "aborted by callback"
  }
}

// libcurl drops a custom header whose value is empty or only white space unless it is written
// "Name;": that form sends the name with an empty value, which is what such a value means in HTTP.
std::string header_line(const std::string& name, const std::string& value) {
  if (value.find_first_not_of(" \t") == std::string::npos) return name + ";";
  return name + ": " + value;
}

// The protocols a request may use: http and https to start with, and on a redirect never from
// https down to plain http. Older libcurl takes them as bit masks.
bool set_protocols(const CurlApi& c, CURL* h, bool from_https) {
  if (c.version_num >= kCurlWithProtocolTexts) {
    return c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, from_https ? "https" : "http,https") ==
               CURLE_OK;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return c.easy_setopt(h, CURLOPT_PROTOCOLS, long{CURLPROTO_HTTP | CURLPROTO_HTTPS}) == CURLE_OK &&
         c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS,
                       from_https ? long{CURLPROTO_HTTPS}
                                  : long{CURLPROTO_HTTP | CURLPROTO_HTTPS}) == CURLE_OK;
#pragma GCC diagnostic pop
}

}  // namespace

namespace https_detail {

Status check_curl_version(unsigned version_num, std::string_view version,
                          std::string_view library) {
  if (version_num >= kOldestCurl) return {};
  return fail(fmt::format("libcurl {}.{}.{} or later is needed, found {} ({})", kOldestCurl >> 16,
                          (kOldestCurl >> 8) & 0xff, kOldestCurl & 0xff, version, library));
}

Result<std::string> load_curl_from(const std::vector<std::string>& names) {
  auto api = load_curl(names, false);
  if (!api) return fail(api.error());
  const curl_version_info_data* info = api->version_info(CURLVERSION_NOW);
  return std::string(info->version);
}

bool uses_protocol_texts(unsigned version_num) { return version_num >= kCurlWithProtocolTexts; }

}  // namespace https_detail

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

  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  const bool from_https = std::string_view(request.url).starts_with("https:");
  // Redirects are followed here, not by libcurl, which would send the request's own headers (the
  // API key) to whatever host a redirect names: they go only to the scheme, host and port of the
  // request's URL, and a redirect elsewhere is followed without them.
  bool ok = set_protocols(c, h, from_https) &&
            c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            // A proxy's answer to CONNECT is not the server's response head.
            c.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, request.verify_tls ? 1L : 0L) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, request.verify_tls ? 2L : 0L) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
            c.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
  if (ok && request.ca_file) {
    ok = c.easy_setopt(h, CURLOPT_CAINFO, request.ca_file->c_str()) == CURLE_OK &&
         c.easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (ok && request.progress) {
    ok = c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
         c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  }
  if (!ok) return failure(HttpsFailure::Stage::kClient, "could not configure the HTTP client");

  // One time limit over every hop, as when libcurl follows the redirects itself.
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  const std::string origin = origin_of(c, request.url);
  std::string url = request.url;
  for (int redirects = 0;; ++redirects) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return failure(
          HttpsFailure::Stage::kRequest,
          "Operation timed out after " + std::to_string(request.timeout.count()) + " milliseconds");
    }
    const bool same_origin = !origin.empty() && origin_of(c, url) == origin;
    Transfer transfer{&request, {}};
    error_text[0] = '\0';
    ok = c.easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
         c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())) == CURLE_OK &&
         c.easy_setopt(h, CURLOPT_HTTPHEADER, same_origin ? headers.get() : nullptr) == CURLE_OK &&
         c.easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
         c.easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
         c.easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
    if (!ok) return failure(HttpsFailure::Stage::kClient, "could not configure the HTTP client");

    const CURLcode rc = c.easy_perform(h);
    if (rc == CURLE_OK && !transfer.final_head &&
        is_followed_redirect(transfer.head_status, transfer.head_has_location)) {
      char* next = nullptr;
      if (c.easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr) {
        return failure(HttpsFailure::Stage::kRequest, "redirect without a usable location");
      }
      if (redirects == kMaxRedirects) {
        return failure(HttpsFailure::Stage::kRequest,
                       "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
      }
      const std::string_view target(next);
      if (!target.starts_with("https:") && (from_https || !target.starts_with("http:"))) {
        return failure(HttpsFailure::Stage::kRequest,
                       "redirect to a protocol that is not supported: " +
                           std::string(target.substr(0, target.find(':'))));
      }
      url = next;
      continue;
    }
    if (rc == CURLE_OK) {
      c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
      return std::move(transfer.response);
    }
    std::string message = error_text[0] != '\0' ? error_text : c.easy_strerror(rc);
    if (transfer.over_limit) {
      message = "response body larger than " + std::to_string(request.max_body_bytes) + " bytes";
    }
    if (transfer.callback_error) {
      message = "transfer stopped by an error of its handler: " + *transfer.callback_error;
    }
    if (!transfer.final_head) return failure(HttpsFailure::Stage::kRequest, std::move(message));
    transfer.response.status = transfer.head_status;
    transfer.response.body_error = Error(std::move(message));
    return std::move(transfer.response);
  }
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
