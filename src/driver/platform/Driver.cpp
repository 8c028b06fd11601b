// The process's device namespace: the loaded driver, its control device and
// its adapter devices.
#include "driver/platform/Driver.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "driver/platform/DriverInterface.h"
#include "driver/platform/AdapterDevice.h"
#include "driver/platform/DeviceObject.h"

namespace tramlet::platform {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kControlName = "Tramlet";
// Device names in the enumerate reply: 12 characters that the open cuts off,
// then "{NAME}".
constexpr std::string_view kDeviceNamePrefix = "\\Device\\TRM_";
// The prefix must be exactly as long as the part the access layer cuts off on open; this is
// checked at compile time.
static_assert(kDeviceNamePrefix.size() == kDeviceNamePrefixLength);

struct Namespace {
  // Guards both the loaded driver and the set of open adapter names.
  std::mutex mutex;
  std::shared_ptr<Backend> driver;
  std::set<std::string> openAdapters;  // adapter devices are opened exclusively
};

Namespace& Devices() {
  static Namespace ns;
  return ns;
}

class ControlDevice final : public DeviceObject {
 public:
  explicit ControlDevice(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

  bool IoControl(std::uint32_t code, std::span<const std::uint8_t>, std::span<std::uint8_t> out,
                 std::uint32_t& returned) override {
    if (code != kIoctlEnumAdapters) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
    // The adapters are enumerated afresh on each request.
    std::vector<LinkInfoEntry> adapters = backend_->Adapters();
    std::vector<std::uint8_t> reply = FormatEnumReply(adapters, out.size());
    // An empty reply comes only from an empty output buffer; otherwise there is at least the count
    // byte.
    if (reply.empty()) {
      SetLastError(kErrorInsufficientBuffer);
      return false;
    }
    // The reply never exceeds out.size(), because FormatEnumReply stops at bufferSize.
    std::copy(reply.begin(), reply.end(), out.begin());
    returned = std::uint32_t(reply.size());
    return true;
  }

 private:
  std::shared_ptr<Backend> backend_;
};

}  // namespace

std::vector<std::uint8_t> FormatEnumReply(std::span<const LinkInfoEntry> adapters,
                                          std::size_t bufferSize) {
  if (bufferSize < 1) return {};
  // The first byte counts the entries; each entry is the name followed directly by its device
  // name, with no separator.
  std::vector<std::uint8_t> reply(1, 0);
  for (const LinkInfoEntry& a : adapters) {
    if (reply[0] >= kPacketMaxAdapters) break;
    // Names that do not fit are skipped and not counted.
    if (!NameFitsEnumReply(a.name)) continue;
    // For "eth0" the entry is eth0\Device\TRM_{eth0}, which is 4 + 12 + 6 = 22 bytes.
    std::string entry = a.name + std::string(kDeviceNamePrefix) + "{" + a.name + "}";
    // The first entry that does not fit ends the list, and shorter names after it are not tried;
    // with a bufferSize of 20, "eth0" needs 1 + 22 = 23 bytes, so the reply is the single byte 0.
    if (reply.size() + entry.size() > bufferSize) break;
    reply.insert(reply.end(), entry.begin(), entry.end());
    ++reply[0];
  }
  return reply;
}

std::unique_ptr<Backend> MakeBackend(std::string_view name) {
  if (name == "pcap") return MakePcapBackend();
  if (name == "sim") return MakeSimBackend();
  return nullptr;
}

bool LoadDriver(std::string_view backendName) {
  std::shared_ptr<Backend> backend = MakeBackend(backendName);
  if (!backend) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  std::lock_guard lock(Devices().mutex);
  // Devices that are already open hold their own shared_ptr, so the old backend lives on until
  // they close.
  Devices().driver = std::move(backend);
  return true;
}

void UnloadDriver() {
  std::lock_guard lock(Devices().mutex);
  Devices().driver.reset();
}

std::unique_ptr<DeviceObject> OpenDeviceObject(std::string_view name) {
  std::shared_ptr<Backend> driver;
  {
    std::lock_guard lock(Devices().mutex);
    // The backend is copied under the lock so that an unload during the open cannot destroy it.
    driver = Devices().driver;
  }
  if (!driver || !name.starts_with(kDevicePrefix)) {
    SetLastError(kErrorFileNotFound);
    return nullptr;
  }
  name.remove_prefix(kDevicePrefix.size());
  // The control device is not tracked in openAdapters, so it can be opened any number of times.
  if (name == kControlName) return std::make_unique<ControlDevice>(driver);
  if (name.size() < 3 || name.front() != '{' || name.back() != '}') {
    SetLastError(kErrorFileNotFound);
    return nullptr;
  }
  std::string adapter(name.substr(1, name.size() - 2));
  if (!NameFitsEnumReply(adapter)) {
    SetLastError(kErrorFileNotFound);
    return nullptr;
  }
  {
    std::lock_guard lock(Devices().mutex);
    // A name that is already in the set means the adapter is open, so this open fails.
    if (!Devices().openAdapters.insert(adapter).second) {
      SetLastError(kErrorSharingViolation);
      return nullptr;
    }
  }
  // The same release is handed to the adapter device; it captures the name by value.
  auto release = [adapter] {
    std::lock_guard lock(Devices().mutex);
    Devices().openAdapters.erase(adapter);
  };
  std::unique_ptr<LinkPort> port = driver->OpenLink(adapter);
  if (!port) {
    // The backend's error is saved across release and set again, so the caller sees why the link
    // failed to open.
    std::uint32_t error = GetLastError();
    release();
    SetLastError(error);
    return nullptr;
  }
  return MakeAdapterDevice(driver, std::move(port), release);
}

}  // namespace tramlet::platform
