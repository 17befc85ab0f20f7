// A stand-in for the management server's update endpoints: an HTTPS server on 127.0.0.1 with a
// self-signed certificate made at start, answering each path as it is told and recording every
// request. Used by the update tests and, as a small program, by `make demo ARGS=--update`.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zentrik::sim {

// One request as it arrived: the request line's parts and the header lines.
struct RecordedRequest {
  std::string method;
  std::string target;                                        // path and query exactly as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order of their names

  // Every value of the header `name` (compared without letter case).
  std::vector<std::string> values(std::string_view name) const;
};

class UpdateServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Makes a key and a certificate for 127.0.0.1 and localhost, binds a free port of 127.0.0.1
  // and serves until destroyed. Throws std::runtime_error when that fails.
  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:PORT"
  std::string base_url() const;
  // The certificate in PEM form: it is its own certificate authority.
  const std::string& certificate_pem() const { return certificate_pem_; }

  // Answers GET requests whose path (without the query) is `path`; other paths get 404.
  void on(const std::string& path, Handler handler);

  // Canned answers.
  void answer(const std::string& path, int status, std::string body,
              std::string content_type = "application/json");
  // Never answers: the handler waits until the server stops.
  void stall(const std::string& path);
  // Sends the head, then `chunk` again and again until the client goes away or the server stops,
  // waiting `pause` between chunks.
  void endless(const std::string& path, std::string chunk,
               std::chrono::milliseconds pause = std::chrono::milliseconds(0));
  // Announces `announced` bytes, sends `body` (shorter), then closes the connection.
  void cut_short(const std::string& path, std::string body, size_t announced);

  std::vector<RecordedRequest> requests() const;

  // Stops serving: waiting handlers are released, the thread is joined. Called by the destructor.
  void stop();

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);
  bool stopping() const;

  std::string certificate_pem_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, Handler> handlers_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace zentrik::sim
