/*
 * Gathers each adapter's IP settings and renders them as the labelled report. For the system's
 * adapters, the driver's enumeration gives the name and MAC, and getifaddrs gives address and
 * mask. The kernel route table gives the gateway, /etc/resolv.conf the resolvers, and the first
 * lease file naming a server gives the DHCP server. Simulated adapters are copied from the sim
 * backend's list. A source that cannot be read leaves its fields empty.
 */
#include "SystemConfig.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"

namespace tramlet::ipconfig {
namespace {

std::string FormatMac(const platform::MacAddress& mac) {
  char text[18];
  // Seventeen characters plus the terminator fill the buffer exactly.
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

std::string Dotted(std::uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN] = "";
  // The value is already in network byte order, which in_addr expects as is.
  in_addr a{networkOrder};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// The first IPv4 address and mask of an interface.
void FillAddress(const std::string& name, AdapterConfig& config) {
  ifaddrs* list = nullptr;
  // On failure ip and mask keep whatever they held.
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // Skips entries without an address, non-IPv4 families and other interfaces; the first match
    // ends the search.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || name != a->ifa_name) continue;
    config.ip = Dotted(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    if (a->ifa_netmask) config.mask = Dotted(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
    break;
  }
  freeifaddrs(list);
}

// The default route of an interface from /proc/net/route (hexadecimal
// fields in network order as the kernel stores them).
std::string DefaultGateway(const std::string& name) {
  std::ifstream in("/proc/net/route");
  std::string line;
  // The first line holds column titles, not a route.
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, dest, gateway, flags;
    // Lines with fewer than four fields, or for another interface, are skipped.
    if (!(fields >> iface >> dest >> gateway >> flags) || iface != name) continue;
    const unsigned long d = std::stoul(dest, nullptr, 16);
    const unsigned long f = std::stoul(flags, nullptr, 16);
    // Destination 0 with the gateway flag 0x2 is the default route. The hex gateway is the
    // kernel's stored value, so it goes to Dotted unchanged.
    if (d == 0 && (f & 0x2)) return Dotted(std::uint32_t(std::stoul(gateway, nullptr, 16)));
  }
  return {};
}

std::vector<std::string> ResolverServers() {
  std::vector<std::string> out;
  std::ifstream in("/etc/resolv.conf");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key, value;
    // Only lines whose first word is nameserver count; their second word is taken, in file order.
    if (fields >> key >> value && key == "nameserver") out.push_back(value);
  }
  return out;
}

// SERVER_ADDRESS= of a systemd-networkd or NetworkManager lease file.
std::string KeyValueLeaseServer(const std::string& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("SERVER_ADDRESS=")) return line.substr(15);
  return {};
}

// The server of the last dhclient lease for the interface in a leases file.
std::string DhclientLeaseServer(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  std::string server, blockServer;
  bool forUs = false;
  for (std::string line; std::getline(in, line);) {
    // A new lease block forgets the previous block's interface match and server.
    if (line.find("lease {") != std::string::npos) forUs = false, blockServer.clear();
    // The quotes keep "eth1" from matching an "eth10" block.
    if (line.find("interface \"" + name + "\"") != std::string::npos) forUs = true;
    std::size_t at = line.find("dhcp-server-identifier ");
    if (at != std::string::npos) {
      // 23 skips "dhcp-server-identifier "; the value ends at the semicolon.
      blockServer = line.substr(at + 23);
      blockServer = blockServer.substr(0, blockServer.find(';'));
    }
    // At a closing brace the block's server is kept only if the block was for this interface, so
    // the last matching lease in the file wins.
    if (line.find('}') != std::string::npos && forUs && !blockServer.empty()) server = blockServer;
  }
  return server;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

std::string DhcpServer(const std::string& name) {
  // if_nametoindex gives 0 for an unknown name; systemd-networkd names its lease files by
  // interface index.
  const unsigned index = if_nametoindex(name.c_str());
  if (index != 0) {
    std::string s = KeyValueLeaseServer("/run/systemd/netif/leases/" + std::to_string(index));
    if (!s.empty()) return s;
  }
  for (const std::string& f : FilesIn("/var/lib/NetworkManager"))
    if (f.ends_with("-" + name + ".lease")) {
      std::string s = KeyValueLeaseServer(f);
      if (!s.empty()) return s;
    }
  for (const char* dir : {"/var/lib/dhcp", "/var/lib/dhclient"})
    for (const std::string& f : FilesIn(dir))
      if (f.ends_with(".leases")) {
        std::string s = DhclientLeaseServer(f, name);
        if (!s.empty()) return s;
      }
  return {};
}

// Each line is eight spaces, the dotted label, ": " and the value.
void Line(std::string& out, std::string_view dotted, const std::string& value) {
  out += "        ";
  out += dotted;
  out += ": ";
  out += value;
  out += "\n";
}

}  // namespace

std::vector<AdapterConfig> SystemAdapterConfigs() {
  std::vector<AdapterConfig> out;
  // Read once and shared by every adapter.
  const std::vector<std::string> resolvers = ResolverServers();
  for (const platform::LinkInfoEntry& e : platform::SystemEthernetAdapters()) {
    AdapterConfig c;
    c.name = e.name;
    c.physicalAddress = FormatMac(e.mac);
    FillAddress(e.name, c);
    c.gateway = DefaultGateway(e.name);
    c.dhcpServer = DhcpServer(e.name);
    // DHCP counts as enabled exactly when a server was found.
    c.dhcp = !c.dhcpServer.empty();
    // Adapters without an IPv4 address show no DNS servers.
    if (!c.ip.empty()) c.dnsServers = resolvers;
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<AdapterConfig> SimAdapterConfigs() {
  std::vector<AdapterConfig> out;
  for (const sim::SimAdapterConfig& a : sim::Adapters()) {
    AdapterConfig c;
    c.name = a.name;
    c.physicalAddress = FormatMac(a.mac);
    c.ip = a.ip, c.mask = a.mask, c.gateway = a.gateway, c.dhcpServer = a.dhcpServer;
    // As with real adapters, DHCP is reported enabled only when a server address is set.
    c.dhcp = !a.dhcpServer.empty();
    if (!a.dnsServer.empty()) c.dnsServers.push_back(a.dnsServer);
    out.push_back(std::move(c));
  }
  return out;
}

std::string FormatReport(const std::string& hostName, const std::vector<AdapterConfig>& adapters) {
  // Every adapter block carries every label, in one order, so that the
  // j-th occurrence of each label belongs to the j-th adapter.
  std::string out = "\nTramlet IP Configuration\n\n";
  Line(out, "Host Name . . . . . . . . . . . . ", hostName);
  for (const AdapterConfig& a : adapters) {
    out += "\nEthernet adapter " + a.name + ":\n\n";
    Line(out, "Description . . . . . . . . . . . ", a.name);
    Line(out, "Physical Address. . . . . . . . . ", a.physicalAddress);
    Line(out, "Dhcp Enabled. . . . . . . . . . . ", a.dhcp ? "Yes" : "No");
    Line(out, "IP Address. . . . . . . . . . . . ", a.ip);
    Line(out, "Subnet Mask . . . . . . . . . . . ", a.mask);
    Line(out, "Default Gateway . . . . . . . . . ", a.gateway);
    Line(out, "DHCP Server . . . . . . . . . . . ", a.dhcpServer);
    // The first DNS server goes on the labelled line and each further one on an unlabelled
    // continuation line. An empty list still prints the label, keeping the label order fixed.
    Line(out, "DNS Servers . . . . . . . . . . . ", a.dnsServers.empty() ? std::string() : a.dnsServers[0]);
    for (std::size_t i = 1; i < a.dnsServers.size(); ++i)
      out += "                                            " + a.dnsServers[i] + "\n";
  }
  return out;
}

}  // namespace tramlet::ipconfig
