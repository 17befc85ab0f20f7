// The one request that both update stages make, with the failure messages each stage gives.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/error.h"
#include "common/updater/updater.h"

namespace zentrik::updater_detail {

// The messages of one stage: a request not completed, a status outside 2xx (followed by the
// status and its reason), a body that did not arrive whole.
struct FetchMessages {
  std::string_view not_completed;  // "Failed to check for updates"
  std::string_view bad_status;     // "Update check returned"
  std::string_view body_failed;    // "Failed to parse update response"
};

// GETs `url` with `headers` under `settings` and returns the whole body. A client that cannot be
// created gives its own error; the other failures carry the stage's messages over their cause.
Result<std::string> fetch_body(const std::string& url,
                               std::vector<std::pair<std::string, std::string>> headers,
                               bool verify_tls, const RequestSettings& settings,
                               const FetchMessages& messages);

}  // namespace zentrik::updater_detail
