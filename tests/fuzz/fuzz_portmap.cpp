// Fuzzes the port map file (Config/SetPorts.Con, 12-byte records that users
// can edit or damage): the input is the file; it is applied to a tree of the
// shipped definitions as the program applies it at start-up, and the seed
// frames are listed and decoded over the ports it set. Then the Set Port
// Number dialog is filled from that tree and its OK writes the file again:
// loading what it wrote into a fresh tree gives the same rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "FuzzDefinitions.h"
#include "FuzzFolder.h"
#include "decode/summary/PortMap.h"

namespace {

bool SameRows(const std::vector<tramlet::SetPortRow>& a, const std::vector<tramlet::SetPortRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].protocol != b[i].protocol || a[i].port != b[i].port) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tramlet;
  const std::filesystem::path config = fuzz::EmptyFolder("config");
  fuzz::WriteFile(config / kSetPortsFileName, std::span(data, size));
  ProtocolTree tree;
  fuzz::LoadDefinitions(tree, std::size_t(-1), {});
  LoadPortMap(tree, config);
  fuzz::ListAndDecodeSeedFrames(tree);

  SetPortModel dialog;
  dialog.Fill(tree);
  const std::filesystem::path again = fuzz::EmptyFolder("again");
  std::string error;
  ProtocolTree scratch;
  fuzz::LoadDefinitions(scratch, std::size_t(-1), {});
  if (!dialog.Ok(scratch, again, &error)) std::abort();
  ProtocolTree reloaded;
  fuzz::LoadDefinitions(reloaded, std::size_t(-1), {});
  LoadPortMap(reloaded, again);
  SetPortModel check;
  check.Fill(reloaded);
  if (!SameRows(dialog.Rows(), check.Rows())) std::abort();
  return 0;
}
