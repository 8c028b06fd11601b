// The IP configuration of the adapters, as the system keeps it.
#pragma once

#include <string>
#include <vector>

namespace tramlet::ipconfig {

struct AdapterConfig {
  std::string name;             // the adapter name the driver enumerates
  std::string physicalAddress;  // 02-54-52-4D-00-01
  bool dhcp = false;
  std::string ip, mask, gateway, dhcpServer;
  std::vector<std::string> dnsServers;
};

// The system's Ethernet adapters (in the driver's enumeration order) with
// addresses from getifaddrs, gateways from /proc/net/route, resolvers from
// /etc/resolv.conf and DHCP servers from the lease files found.
std::vector<AdapterConfig> SystemAdapterConfigs();

// The simulated adapters of the sim backend.
std::vector<AdapterConfig> SimAdapterConfigs();

// The report, as temp.bpl receives it.
std::string FormatReport(const std::string& hostName, const std::vector<AdapterConfig>& adapters);

}  // namespace tramlet::ipconfig
