// The packet driver's service: registered and started at every start of the
// program, stopped and deleted at its end.
//
// The service registry is a folder in the user's runtime directory
// ($XDG_RUNTIME_DIR/tramlet, or /tmp/tramlet-UID when that variable is unset),
// private to the user. Each service is a sub-folder named after the service,
// holding a "service" file of key=value lines: display name, type, start type,
// error control, binary path, state, and the process that started it. Starting
// the service loads the driver named by its binary path into this process
// (driver/platform/Driver.h), which makes the control device and the adapter
// devices available; stopping it unloads the driver. A registration left by a
// run that crashed is found and removed by the next start. What the removal
// cannot delete (files it did not make, or something other than a service
// folder under the service's name) is moved aside to "Tramlet.stale-N" in the
// registry, so that the new service can be created, and reported.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tramlet {

inline constexpr std::string_view kDriverServiceName = "Tramlet";
inline constexpr std::string_view kDriverServiceDisplayName = "Tramlet PACKET Protocol";
inline constexpr std::string_view kDriverBinaryRelativePath = "/Config/Tramlet.sys";
// The backends a driver file may name (those platform::MakeBackend makes).
inline constexpr std::array<std::string_view, 2> kDriverBackends{"pcap", "sim"};

// Result codes of StartDriverService.
inline constexpr int kStartServiceOk = 0;
inline constexpr int kStartServiceNoManager = 1;      // opening the registry failed
inline constexpr int kStartServiceCreateFailed = 2;   // creating failed for another reason
inline constexpr int kStartServiceStartFailed = 4;    // created, but starting failed
inline constexpr int kStartServiceExists = 5;         // already registered (or pending)

// Result codes of StopDriverService.
inline constexpr int kStopServiceOk = 0;
inline constexpr int kStopServiceNoManager = 1;
inline constexpr int kStopServiceOpenFailed = 2;      // no such service
inline constexpr int kStopServiceStopFailed = 3;      // the stop request failed
inline constexpr int kStopServiceDeleteFailed = 4;

// Registers the service with the binary path current directory + relative
// path (the start-up passes kDriverBinaryRelativePath) and starts it.
int StartDriverService(std::string_view relativeDriverPath);

// Stops and deletes the service.
int StopDriverService();

// Stops and deletes a service left by an earlier run, if one is registered.
// Leftovers it cannot delete are moved aside and reported to the driver
// message sink (caption "警告視窗"); a service that another live process runs
// is left alone.
void RemoveStaleDriverService();

// What made the last StartDriverService, StopDriverService or
// LoadPacketDriver fail, in words that name the file, folder or backend
// concerned; empty after a success. One for the process, so that the thread
// that shows the message may be another than the one that made the call.
std::string DriverServiceProblem();

// The one message shown for a result code: StartServiceMessage or
// StopServiceMessage followed by DriverServiceProblem() on the same line.
std::string StartServiceReport(int code);
std::string StopServiceReport(int code);

// The message the start-up shows for a StartDriverService code (codes 1 to
// 5), and the message the main frame's destruction shows for a
// StopDriverService code (codes 1 to 4); empty for 0 and unknown codes. Both
// are shown with the caption "Error !!!".
std::string_view StartServiceMessage(int code);
std::string_view StopServiceMessage(int code);

// The registry folder in use (created on demand by the calls above).
std::string DriverServiceRegistryDir();

// Loads the driver named by a driver file (a ".sys" file of key=value lines,
// "backend=pcap" or "backend=sim") into this process without registering a
// service: tramlet-cli uses it so that it never touches the registration of a
// running analyser. The environment variable TRAMLET_BACKEND, when set,
// overrides the file's backend, even without the file (tests and
// demonstrations use TRAMLET_BACKEND=sim). Returns false when the file
// cannot be read or names no known backend; DriverServiceProblem() then says
// which. The file is read only when it is a regular file (at most 64 KiB).
bool LoadPacketDriver(const std::string& driverFilePath);
void UnloadPacketDriver();

// The backend a driver file names, after the TRAMLET_BACKEND override; empty
// when the file cannot be read or names none.
std::string DriverBackendName(const std::string& driverFilePath);

// Why a driver file cannot start the driver: the file cannot be read, names no
// backend, or names one that does not exist (with the backends that do); the
// same for a TRAMLET_BACKEND override. Empty when it names a known backend.
std::string DriverFileProblem(const std::string& driverFilePath);

}  // namespace tramlet
