/*
 * Finds a protocol's variable-part routine through its descriptor, and gives the routines two
 * frame-text helpers that read only captured bytes.
 */
#include "decode/detail/proto/Routines.h"

#include "common/Text.h"
#include "decode/Protocols.h"

namespace tramlet::detail {
VariableRoutine FindVariableRoutine(std::string_view name) {
  const ProtocolDescriptor* p = FindProtocol(name);
  return p ? p->routine : nullptr;
}

void AppendFrameChars(std::string& out, const FrameBytes& frame, long pos, long count) {
  // A start before the frame drops the bytes before it: pos -3 with count 5 becomes pos 0 with
  // count 2.
  if (pos < 0) {
    count += pos;
    pos = 0;
  }
  if (pos >= frame.length() || count <= 0) return;
  if (count > frame.length() - pos) count = frame.length() - pos;
  AppendCp950(out, frame.frame().subspan(std::size_t(pos), std::size_t(count)), false);
}

long ZeroTerminatedText(const FrameBytes& frame, long pos, std::string* out) {
  if (pos < 0 || pos >= frame.length()) return 0;
  long end = pos;
  while (end < frame.length() && frame.u8(end) != 0) ++end;
  if (out) AppendFrameChars(*out, frame, pos, end - pos);
  return end - pos;
}

}  // namespace tramlet::detail
