/*
 * Checks identity collection against fixture trees that stand for a host's root, so the /sys and
 * /etc answers are controlled, while host name and outbound address come from the real host.
 * Hardware-address cases cover which interfaces are skipped and that the first suitable one in
 * listing order wins. Machine-identifier cases trace the product UUID fallbacks and the 8-4-4-4-12
 * reshaping of machine-id.
 */
#include "common/identity.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "blackbox.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A fixture tree standing for the root directory of a host.
class IdentityTree : public ::testing::Test {
 protected:
  // Writes the address file of interface `name` where hardware_address looks for it.
  void iface(const std::string& name, const std::string& address) const {
    testing::write_file(root() / "sys/class/net" / name / "address", address);
  }
  void file(const std::string& relative, const std::string& content) const {
    testing::write_file(root() / relative, content);
  }
  const fs::path& root() const { return tree_.path(); }

  TempDir tree_;
};

// The empty tree has neither sys nor etc, so both root-dependent fields fall back. The host name
// ignores the root, hence the comparison with a direct host_name call, and it is never empty
// because even its fallback is kUnknown.
TEST_F(IdentityTree, HostWithoutLinuxFilesIsUnknownButStillNamed) {
  const AgentIdentity id = AgentIdentity::collect_under(root(), "macos");
  EXPECT_EQ(id.mac_address, "unknown");
  EXPECT_EQ(id.machine_id, "unknown");
  EXPECT_EQ(id.os, "macos");
  EXPECT_EQ(id.hostname, host_name());
  EXPECT_FALSE(id.hostname.empty());
}

TEST_F(IdentityTree, HardwareAddressSkipsLoopbackZeroAndUnreadableInterfaces) {
  iface("lo", "00:00:00:00:00:00\n");
  iface("dummy0", "00:00:00:00:00:00\n");
  iface("blank0", " \n\t");
  iface("bad0", "\xff\xfe\n");                                    // not text: cannot be read
  fs::create_directories(root() / "sys/class/net/noaddr0");       // no address file
  // Reading a directory fails, so read_trimmed gives nothing and the loop moves on.
  fs::create_directories(root() / "sys/class/net/dir0/address");  // address is a directory
  EXPECT_EQ(hardware_address(root()), "unknown");

  // This is now the only suitable interface, so listing order no longer matters: its spaces are
  // trimmed and its hex digits upper-cased.
  iface("eth0", "  aa:bb:cc:dd:ee:0f\n");
  EXPECT_EQ(hardware_address(root()), "AA:BB:CC:DD:EE:0F");
}

TEST_F(IdentityTree, OnlyTheInterfaceNamedExactlyLoIsLoopback) {
  // A non-zero address does not save lo: it is skipped by name before its file is read.
  iface("lo", "02:00:00:00:00:01\n");
  EXPECT_EQ(hardware_address(root()), "unknown");
  iface("lo0", "02:00:00:00:00:02\n");
  EXPECT_EQ(hardware_address(root()), "02:00:00:00:00:02");
}

TEST_F(IdentityTree, HardwareAddressIsTheFirstSuitableInListingOrder) {
  iface("eth0", "0a:00:00:00:00:01\n");
  iface("wlan0", "0a:00:00:00:00:02\n");
  iface("enp3s0", "0a:00:00:00:00:03\n");
  // The system's listing order, whatever it is (hash order on most file systems): no sorting.
  const std::map<std::string, std::string> upper = {{"eth0", "0A:00:00:00:00:01"},
                                                    {"wlan0", "0A:00:00:00:00:02"},
                                                    {"enp3s0", "0A:00:00:00:00:03"}};
  // Relies on directory_iterator naming first the same entry that readdir gives hardware_address;
  // all three addresses are suitable, so that entry is the one returned.
  const std::string first = fs::directory_iterator(root() / "sys/class/net")->path().filename();
  EXPECT_EQ(hardware_address(root()), upper.at(first));
}

TEST_F(IdentityTree, MissingNetDirectoryIsUnknown) {
  EXPECT_EQ(hardware_address(root() / "nowhere"), "unknown");
}

TEST_F(IdentityTree, ProductUuidIsTakenAsItIs) {
  file("sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8052-b4c04f384d32\n");
  file("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(machine_identifier(root()), "4c4c4544-0042-3510-8052-b4c04f384d32");
}

// Each row traces machine_identifier. An unusable product UUID (exactly Not Settable after
// trimming, blank, or unreadable) falls through to machine-id, whose first 32 bytes are split
// 8-4-4-4-12 and upper-cased, while a shorter id comes back unchanged, even in lower case.
TEST_F(IdentityTree, MachineIdForms) {
  struct Case {
    const char* product_uuid;  // null: no file
    const char* machine_id;    // null: no file
    const char* expected;
  };
  // In the last row the two-byte sequence takes the eighth and ninth bytes, so the cut after the
  // eighth leaves one lone byte on each side of the first dash, and each becomes one replacement
  // character.
  const Case cases[] = {
      {nullptr, "0123456789abcdef0123456789abcdef\n", "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {"Not Settable", "0123456789abcdef0123456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {"  Not Settable \n", "0123456789abcdef0123456789abcdef",
       "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {"\n", "0123456789abcdef0123456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {"\xff", "0123456789abcdef0123456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {nullptr, "0123456789abcdef0123456789abcdef01234567\n",
       "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {nullptr, "abc\n", "abc"},
      {nullptr, "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcde"},
      {nullptr, " \n", "unknown"},
      {nullptr, nullptr, "unknown"},
      {"not settable", nullptr, "not settable"},  // only the exact text falls through
      // A cut inside a multi-byte character gives replacement characters, never broken text.
      {nullptr,
       "0123456\xc3\xa9"
       "9abcdef0123456789abcdef",
       "0123456\xEF\xBF\xBD-\xEF\xBF\xBD"
       "9AB-CDEF-0123-456789ABCDEF"},
  };
  for (const Case& c : cases) {
    // A fresh tree per row, so files from one row never feed the next.
    TempDir tree;
    if (c.product_uuid)
      testing::write_file(tree.path() / "sys/class/dmi/id/product_uuid", c.product_uuid);
    if (c.machine_id) testing::write_file(tree.path() / "etc/machine-id", c.machine_id);
    EXPECT_EQ(machine_identifier(tree.path()), c.expected)
        << (c.product_uuid ? c.product_uuid : "-") << " / " << (c.machine_id ? c.machine_id : "-");
  }
}

// Uses the real network, which may have no route, so kUnknown passes too; anything else must parse
// as IPv4.
TEST(Identity, OutboundAddressIsADottedQuadOrUnknown) {
  const std::string ip = outbound_ip_address();
  in_addr parsed{};
  EXPECT_TRUE(ip == "unknown" || ::inet_pton(AF_INET, ip.c_str(), &parsed) == 1) << ip;
}

// collect reads the real host but copies `os` untouched, spaces and case included.
TEST(Identity, CollectKeepsThePlatformNameAsGiven) {
  EXPECT_EQ(AgentIdentity::collect("macos").os, "macos");
  EXPECT_EQ(AgentIdentity::collect("Mac OS X").os, "Mac OS X");
}

}  // namespace
}  // namespace zentrik
