#include "decode/detail/proto/Routines.h"

#include "common/Text.h"

namespace tramlet::detail {
namespace {

struct RoutineEntry {
  std::string_view name;
  VariableRoutine routine;
};
// Protocols whose variable-code definitions run a routine of their own; the
// name is compared as a whole. Any other protocol shows a byte dump.
constexpr RoutineEntry kRoutines[] = {
    {"HTTP", HttpLines}, {"FTP", TextLines},  {"FTP'", TextLines},     {"POP3", TextLines},
    {"SMTP", TextLines}, {"TELNET", TextLines}, {"TFTP", TftpParts},   {"DNS", DnsName},
    {"SNMP", SnmpElements}, {"RADIUS", RadiusAttributes}, {"TCP", TcpOptions}};

}  // namespace

VariableRoutine FindVariableRoutine(std::string_view name) {
  for (const RoutineEntry& r : kRoutines)
    if (r.name == name) return r.routine;
  return nullptr;
}

void AppendFrameChars(std::string& out, const FrameBytes& frame, long pos, long count) {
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
