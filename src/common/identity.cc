#include "common/identity.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "common/base/file_descriptor.h"
#include "common/base/file_io.h"
#include "common/base/text_case.h"
#include "common/base/utf8.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

// `/sys/...` or `/etc/...` below `root`.
fs::path under(const fs::path& root, std::string_view absolute) {
  return root / fs::path(absolute).relative_path();
}

// The trimmed text of a file, or nothing when it cannot be read as UTF-8.
std::optional<std::string> read_trimmed(const fs::path& path) {
  auto content = read_file_utf8(path);
  if (!content) return std::nullopt;
  return std::string(trim(*content));
}

}  // namespace

std::string host_name() {
  char buffer[1025] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::string(AgentIdentity::kUnknown);
  return utf8_lossy(std::string_view(buffer, ::strnlen(buffer, sizeof buffer)));
}

std::string hardware_address(const fs::path& root) {
  const fs::path net = under(root, "/sys/class/net");
  DIR* dir = ::opendir(net.c_str());
  if (dir == nullptr) return std::string(AgentIdentity::kUnknown);
  std::string found(AgentIdentity::kUnknown);
  // Listing order, unsorted: the first interface the system lists wins.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view raw_name = entry->d_name;
    if (raw_name == "." || raw_name == "..") continue;
    if (utf8_lossy(raw_name) == "lo") continue;  // loopback; "lo0" or "lan" are real interfaces
    const auto address = read_trimmed(net / raw_name / "address");
    if (!address) continue;
    const std::string upper = to_upper(*address);
    if (upper.empty() || upper == "00:00:00:00:00:00") continue;
    found = upper;
    break;
  }
  ::closedir(dir);
  return found;
}

std::string machine_identifier(const fs::path& root) {
  if (auto uuid = read_trimmed(under(root, "/sys/class/dmi/id/product_uuid"))) {
    if (!uuid->empty() && *uuid != "Not Settable") return *uuid;
  }
  const auto id = read_trimmed(under(root, "/etc/machine-id"));
  if (!id || id->empty()) return std::string(AgentIdentity::kUnknown);
  if (id->size() < 32) return *id;
  // Cut by bytes; should a cut fall inside a multi-byte character (never so for the 32 hex
  // digits the file holds), the broken pieces become U+FFFD rather than invalid text.
  const std::string_view v(id->data(), 32);
  return to_upper(utf8_lossy(fmt::format("{}-{}-{}-{}-{}", v.substr(0, 8), v.substr(8, 4),
                                         v.substr(12, 4), v.substr(16, 4), v.substr(20, 12))));
}

// Connecting a datagram socket sends nothing: it only makes the system pick the route, and with
// it the source address, that traffic towards the destination would take.
std::string outbound_ip_address() {
  const std::string unknown(AgentIdentity::kUnknown);
  FileDescriptor sock(::socket(AF_INET, SOCK_DGRAM, 0));
  if (sock.get() < 0) return unknown;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = 0;
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return unknown;
  sockaddr_in probe{};
  probe.sin_family = AF_INET;
  probe.sin_port = htons(53);
  if (::inet_pton(AF_INET, "8.8.8.8", &probe.sin_addr) != 1) return unknown;
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&probe), sizeof probe) != 0) {
    return unknown;
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return unknown;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return unknown;
  return text;
}

AgentIdentity AgentIdentity::collect(std::string_view os) { return collect_under("/", os); }

AgentIdentity AgentIdentity::collect_under(const fs::path& root, std::string_view os) {
  AgentIdentity identity;
  identity.hostname = host_name();
  identity.mac_address = hardware_address(root);
  identity.machine_id = machine_identifier(root);
  identity.ip_address = outbound_ip_address();
  identity.os = std::string(os);
  return identity;
}

}  // namespace zentrik
