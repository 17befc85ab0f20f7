// Which machine this is: host name, hardware address, machine identifier, outbound address and
// platform name, collected afresh on every call.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zentrik {

// The host's identity. Every field always holds a value; kUnknown stands for one that could not
// be obtained.
struct AgentIdentity {
  static constexpr std::string_view kUnknown = "unknown";

  std::string hostname;     // the operating system's host name, lossily decoded as UTF-8
  std::string mac_address;  // first suitable interface of /sys/class/net, upper case
  std::string machine_id;   // DMI product UUID, or /etc/machine-id in the 8-4-4-4-12 form
  std::string ip_address;   // local address of the route towards 8.8.8.8, dotted quad
  std::string os;           // the platform name given by the caller

  // Collects every field from this host; `os` is copied as it is. Never fails.
  static AgentIdentity collect(std::string_view os);

  // Like collect, with /sys and /etc read under `root` instead of "/".
  static AgentIdentity collect_under(const std::filesystem::path& root, std::string_view os);

  bool operator==(const AgentIdentity&) const = default;
};

// The pieces of collect_under, each falling back to AgentIdentity::kUnknown.
std::string host_name();
std::string hardware_address(const std::filesystem::path& root);
std::string machine_identifier(const std::filesystem::path& root);
std::string outbound_ip_address();

}  // namespace zentrik
