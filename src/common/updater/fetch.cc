/*
 * Builds one HTTPS GET from the caller's URL, headers and settings, and sends it through
 * https_get. The response becomes either the whole body or an error. Failures are checked in this
 * order: no response, a status outside 200–299, then a body that did not arrive whole.
 */
#include "common/updater/fetch.h"

namespace zentrik::updater_detail {

Result<std::string> fetch_body(const std::string& url,
                               std::vector<std::pair<std::string, std::string>> headers,
                               bool verify_tls, const RequestSettings& settings,
                               const FetchMessages& messages) {
  HttpsRequest request;
  request.url = url;
  request.headers = std::move(headers);
  request.verify_tls = verify_tls;
  request.timeout = settings.timeout;
  request.max_body_bytes = settings.max_body_bytes;
  request.ca_file = settings.ca_file;
  request.progress = settings.progress;

  auto response = https_get(request);
  if (!response) {
    // A client-stage failure is returned as it is, without the stage's not_completed message.
    if (response.error().stage == HttpsFailure::Stage::kClient) {
      return fail(std::move(response.error().error));
    }
    return fail(std::move(response.error().error).context(std::string(messages.not_completed)));
  }
  if (response->status < 200 || response->status > 299) {
    return fail(std::string(messages.bad_status) + " " + status_with_reason(response->status));
  }
  if (response->body_error) {
    return fail(std::move(*response->body_error).context(std::string(messages.body_failed)));
  }
  return std::move(response->body);
}

}  // namespace zentrik::updater_detail
