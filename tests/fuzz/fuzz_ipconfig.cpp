// Fuzzes the reading of the IP configuration report ("temp.bpl", the text
// tramlet-ipconfig appends, which lies in the current folder): the input is
// the report. Each label is cut out of the whole text, and the adapter tree
// is built from it as the Adapter page builds it, for the two adapters of the
// sample report, from this process's own folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "FuzzFolder.h"
#include "adapters/AdapterTree.h"
#include "adapters/IpConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tramlet;
  static const bool inFolder = chdir(fuzz::OwnFolder().c_str()) == 0;
  if (!inFolder) std::abort();
  const std::string_view report(reinterpret_cast<const char*>(data), size);
  IpConfigValues values;
  if (ExtractIpConfigValues(report, values, kLabelDescription) > kIpConfigSlots) std::abort();
  for (const IpConfigLabel& label : kIpConfigValueLabels)
    if (ExtractIpConfigValues(report, values, label.label) > kIpConfigSlots) std::abort();

  fuzz::WriteFile(kIpConfigFile, std::span(data, size));
  AdapterList adapters;
  adapters.count = 2;
  adapters.descriptions[0] = "Realtek RTL8139 Family PCI Fast Ethernet NIC";
  adapters.descriptions[1] = "Intel(R) PRO/Wireless 2200BG";
  adapters.deviceNames[0] = "\\Device\\TRM_{eth0}";
  adapters.deviceNames[1] = "\\Device\\TRM_{wlan0}";
  AdapterTreeModel tree;
  tree.BuildFrom(adapters);
  for (int k = 0; k < adapters.count; ++k) (void)tree.AdapterValues(tree.AdapterItem(k));
  return 0;
}
