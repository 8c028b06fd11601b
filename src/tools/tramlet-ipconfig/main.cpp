// tramlet-ipconfig [/all]: prints the IP configuration of the adapters the
// packet driver enumerates, in the labelled layout of "ipconfig /all". The
// adapters are those of the backend the driver file Config/Tramlet.sys in
// the current directory names (or TRAMLET_BACKEND): the system's Ethernet
// adapters for "pcap", the simulated ones for "sim".
#include <cstdio>
#include <string>

#include "SystemConfig.h"
#include "adapters/IpConfig.h"
#include "driver/DriverService.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg != "/all" && arg != "-all" && arg != "--all") {
      std::fprintf(stderr, "usage: tramlet-ipconfig [/all]\n");
      return 2;
    }
  }
  using namespace tramlet;
  const std::string backend = DriverBackendName("Config/Tramlet.sys");
  const auto adapters = backend == "sim" ? ipconfig::SimAdapterConfigs() : ipconfig::SystemAdapterConfigs();
  const std::string report = ipconfig::FormatReport(GetLocalHostName(), adapters);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
