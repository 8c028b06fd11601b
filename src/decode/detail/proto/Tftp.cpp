// TFTP: the opcode and the parts each opcode carries (file name and mode,
// block number, error number and message).
#include "decode/detail/Format.h"
#include "decode/detail/proto/Routines.h"

namespace tramlet::detail {
namespace {

// Skipped when the header's second line already names TFTP, unless always is set, as it is for
// errors.
void AddOpcode(Walk& w, int opcode, bool always) {
  const auto& lines = w.header.children;
  if (!always && lines.size() >= 2 && lines[1].text.find("TFTP") != std::string::npos) return;
  std::string item;
  Appendf(item, "OPCode = %d", opcode);
  if (opcode == 1) item += " (Read Request)";
  if (opcode == 2) item += " (Write Request)";
  w.Add(item);
}

}  // namespace

std::size_t TftpParts(Walk& w, std::string_view, std::size_t) {
  w.ClearDefinitions();
  // The first definition takes no bytes.
  w.AddDefinition("OPCode,0");
  // Without two opcode bytes, only that definition remains.
  if (!w.Inside(w.At(42), 2)) return w.DefinitionCount();
  const int opcode = w.frame.be16(w.At(42));
  std::string item;
  switch (opcode) {
    case 1:
    case 2: {
      AddOpcode(w, opcode, false);
      std::string file, mode;
      // The mode starts after the name's zero byte. Each length counts that zero, so the name
      // "a.txt" gives "File Name,6".
      const long nameLen = ZeroTerminatedText(w.frame, w.At(44), &file);
      const long modeLen = ZeroTerminatedText(w.frame, w.At(44) + nameLen + 1, &mode);
      Appendf(item, "File Name,%ld", nameLen + 1);
      w.AddDefinition(item);
      w.Add("File Name = " + file);
      item.clear();
      Appendf(item, "MODE,%ld", modeLen + 1);
      w.AddDefinition(item);
      w.Add("MODE = " + mode);
      break;
    }
    case 3:
    case 4:
      AddOpcode(w, opcode, false);
      // With no block number captured, only the opcode line is added.
      if (!w.Inside(w.At(44), 2)) break;
      w.AddDefinition("BLOCK,2");
      Appendf(item, "BLOCK = %d", int(w.frame.be16(w.At(44))));
      w.Add(item);
      if (opcode == 3) {
        item.clear();
        // The 16-bit value at At(38) less 12: 524 gives "PayLoad = 512 Byte".
        Appendf(item, "PayLoad = %d Byte", int(w.frame.be16(w.At(38))) - 12);
        w.Add(item);
      }
      break;
    case 5: {
      AddOpcode(w, opcode, true);
      if (!w.Inside(w.At(44), 2)) break;
      w.AddDefinition("Error Number,2");
      Appendf(item, "Error Number = %d", int(w.frame.be16(w.At(44))));
      w.Add(item);
      std::string message;
      // The message starts after the 2-byte error number.
      const long n = ZeroTerminatedText(w.frame, w.At(46), &message);
      item.clear();
      Appendf(item, "Error Message,%ld", n + 1);
      w.AddDefinition(item);
      w.Add("Error Message = " + message);
      break;
    }
    default:
      // An unknown opcode adds only one line: the protocol name and ": ".
      w.Add("");
      break;
  }
  return w.DefinitionCount();
}

}  // namespace tramlet::detail
