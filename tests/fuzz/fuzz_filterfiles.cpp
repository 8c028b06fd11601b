// Fuzzes the filter files of the capture conditions (Config/MACFilter.Con,
// IPFilter.Con, PortFilter.Con and PortFilterTree.Con, binary records that
// users can edit or damage). The input is a series of pieces, each a byte
// that names the file (its value modulo 4), a 16-bit little-endian length and
// that many bytes appended to the file. The files are loaded as the Filter
// page loads them, the condition table is built and compiled into the kernel
// filter as a capture does, and every seed frame the acceptance test keeps
// must pass the compiled program too (the kernel must drop nothing that the
// acceptance test keeps). The page is then saved and loaded again: a second
// save writes the same bytes as the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "FuzzDefinitions.h"
#include "FuzzFolder.h"
#include "driver/ConditionFilter.h"
#include "filter/CaptureFilter.h"
#include "filter/FilterFiles.h"

namespace {

constexpr std::string_view kFiles[] = {tramlet::kMacFilterFile, tramlet::kIpFilterFile, tramlet::kPortFilterFile,
                                       tramlet::kFilterTreeFile};

std::vector<std::string> SavedBytes(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (std::string_view name : kFiles) out.push_back(tramlet::fuzz::ReadWhole(dir / name));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tramlet;
  std::vector<std::uint8_t> files[4];
  for (std::size_t at = 0; at + 3 <= size;) {
    const std::size_t which = data[at] % 4;
    const std::size_t length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
    files[which].insert(files[which].end(), data + at + 3, data + at + 3 + length);
    at += 3 + length;
  }
  const std::filesystem::path config = fuzz::EmptyFolder("config");
  for (std::size_t i = 0; i < 4; ++i)
    if (!files[i].empty()) fuzz::WriteFile(config / kFiles[i], files[i]);

  CaptureFilter filter;
  LoadFilterFiles(config, filter);
  static ProtocolTree protocols;
  static const bool loaded = (fuzz::LoadDefinitions(protocols, std::size_t(-1), {}), true);
  (void)loaded;
  std::vector<FilterCondition> table = filter.BuildConditions(protocols);
  (void)filter.ConditionSources();
  if (table.size() > std::size_t(kCaptureConditionsUsed)) table.resize(std::size_t(kCaptureConditionsUsed));
  const std::vector<sock_filter> program = CompileConditions(table);
  for (const std::vector<std::uint8_t>& frame : fuzz::SeedFrames())
    if (PacketAcceptFrame(frame, table) && !table.empty() && !RunBpfProgram(program, frame)) std::abort();

  const std::filesystem::path first = fuzz::EmptyFolder("first");
  if (!SaveFilterFiles(first, filter)) std::abort();
  CaptureFilter reloaded;
  LoadFilterFiles(first, reloaded);
  const std::filesystem::path second = fuzz::EmptyFolder("second");
  if (!SaveFilterFiles(second, reloaded)) std::abort();
  if (SavedBytes(first) != SavedBytes(second)) std::abort();
  return 0;
}
