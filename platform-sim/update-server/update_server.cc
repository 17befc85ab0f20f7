#include "update_server.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include <memory>
#include <stdexcept>

namespace zentrik::sim {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("update server: ") + what);
}

bool add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return added;
}

// A P-256 key and a self-signed certificate for 127.0.0.1 and localhost, valid for a day, that
// may also serve as its own authority in a client's trust store.
std::pair<Key, Cert> make_identity() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "cannot make a key");
  Cert cert(X509_new());
  check(cert != nullptr, "cannot make a certificate");
  X509* c = cert.get();
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "no random serial");
  // Clearing the top bit keeps the 16-byte serial a positive ASN.1 integer, as certificate serials
  // must be.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  check(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c)) != nullptr,
        "cannot set the serial");
  BN_free(number);
  X509_NAME* name = X509_get_subject_name(c);
  // Version value 2 means X.509 v3, which carries the extensions. Validity starts an hour back, so
  // a client whose clock lags slightly still accepts the certificate. The issuer is set to the
  // subject, making it self-issued. Because && stops at the first failing call, any failure is
  // reported through this one message.
  check(X509_set_version(c, 2) == 1 && X509_gmtime_adj(X509_getm_notBefore(c), -3600) &&
            X509_gmtime_adj(X509_getm_notAfter(c), 86400) &&
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                                       0) == 1 &&
            X509_set_issuer_name(c, name) == 1 && X509_set_pubkey(c, key.get()) == 1 &&
            add_extension(c, NID_basic_constraints, "critical,CA:TRUE") &&
            add_extension(c, NID_key_usage, "critical,digitalSignature,keyCertSign") &&
            add_extension(c, NID_subject_key_identifier, "hash") &&
            add_extension(c, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
            X509_sign(c, key.get(), EVP_sha256()) > 0,
        "cannot build the certificate");
  return {std::move(key), std::move(cert)};
}

std::string to_pem(X509* cert) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  check(bio != nullptr && PEM_write_bio_X509(bio.get(), cert) == 1, "cannot write PEM");
  char* data = nullptr;
  // data points into the BIO's buffer, so it is copied into the string before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// Headers that the server library adds to what the client sent.
bool is_added_by_server(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

}  // namespace

std::vector<std::string> RecordedRequest::values(std::string_view name) const {
  std::vector<std::string> found;
  for (const auto& [n, v] : headers) {
    // Header names match regardless of case, and only when their lengths are equal, so "Host" does
    // not match "Hos". Values come back in arrival order; no match gives an empty vector.
    if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) {
      found.push_back(v);
    }
  }
  return found;
}

UpdateServer::UpdateServer() {
  auto [key, cert] = make_identity();
  certificate_pem_ = to_pem(cert.get());
  server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  check(server_->is_valid(), "cannot set up TLS");
  // One request per connection: every client of the tool makes a new connection anyway.
  server_->set_keep_alive_max_count(1);
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  check(port_ > 0, "cannot bind 127.0.0.1");
  // The socket listens from here on: clients that connect before the accept loop runs wait in
  // the backlog.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only ends a loop that has started; wait for it so an early stop() cannot be lost.
  while (!server_->is_running()) std::this_thread::yield();
}

UpdateServer::~UpdateServer() { stop(); }

std::string UpdateServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

// Replaces any handler already set for path. dispatch copies the handler under the same lock, so
// requests already running keep the old one.
void UpdateServer::on(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

void UpdateServer::answer(const std::string& path, int status, std::string body,
                          std::string content_type) {
  on(path, [status, body = std::move(body), content_type = std::move(content_type)](
               const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, content_type.c_str());
  });
}

// Holds each request until stop() sets stopping_, then answers 503. Waiting releases mutex_, so
// other requests are still recorded in the meantime.
void UpdateServer::stall(const std::string& path) {
  on(path, [this](const httplib::Request&, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return stopping_; });
    response.status = 503;
  });
}

// Streams chunk again and again. Each call of the provider first waits for pause, ending early if
// stop() runs, then writes. Returning false ends the stream, either after stop or when the write
// fails. A zero pause writes as fast as the client reads.
void UpdateServer::endless(const std::string& path, std::string chunk,
                           std::chrono::milliseconds pause) {
  on(path,
     [this, chunk = std::move(chunk), pause](const httplib::Request&, httplib::Response& response) {
       response.set_chunked_content_provider(
           "application/octet-stream", [this, chunk, pause](size_t, httplib::DataSink& sink) {
             if (pause.count() > 0) {
               std::unique_lock lock(mutex_);
               if (stopped_.wait_for(lock, pause, [this] { return stopping_; })) return false;
             }
             return !stopping() && sink.write(chunk.data(), chunk.size());
           });
     });
}

// Announces announced bytes but sends body only once, at offset 0, then ends the stream. A 10-byte
// body with announced 100 leaves the client 90 bytes short.
void UpdateServer::cut_short(const std::string& path, std::string body, size_t announced) {
  on(path,
     [body = std::move(body), announced](const httplib::Request&, httplib::Response& response) {
       response.set_content_provider(
           announced, "application/octet-stream",
           [body](size_t offset, size_t, httplib::DataSink& sink) {
             if (offset == 0) sink.write(body.data(), body.size());
             return false;  // the connection is closed with the body incomplete
           });
     });
}

std::vector<RecordedRequest> UpdateServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers can read it without holding the lock while the server keeps
  // recording.
  return requests_;
}

bool UpdateServer::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void UpdateServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  // Records every request, including ones that end in 404, before the lookup. The handler is found
  // by path, without the query, while target keeps the query.
  RecordedRequest recorded{request.method, request.target, {}};
  for (const auto& [name, value] : request.headers) {
    if (!is_added_by_server(name)) recorded.headers.emplace_back(name, value);
  }
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(recorded));
    if (auto it = handlers_.find(request.path); it != handlers_.end()) handler = it->second;
  }
  if (!handler) {
    response.status = 404;
    response.set_content("not found", "text/plain");
    return;
  }
  // The handler runs after the lock is released, so one that waits, like stall's, or runs long
  // does not block recording and lookup for other requests.
  handler(request, response);
}

void UpdateServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // A second call, such as the destructor's after an explicit stop(), returns here.
    if (stopping_) return;
    stopping_ = true;
  }
  // Wakes the stall and endless handlers first, so they return instead of holding their
  // connections while the server stops and the thread is joined.
  stopped_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace zentrik::sim
