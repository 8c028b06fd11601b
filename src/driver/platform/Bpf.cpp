/*
 * Runs a classic BPF program over one frame in user space by copying its sock_filter instructions
 * into libpcap's bpf_insn layout and calling libpcap's interpreter.
 */
#include "driver/platform/Bpf.h"

#include <pcap/pcap.h>

#include <cstring>
#include <vector>

namespace tramlet {

bool RunBpfProgram(std::span<const sock_filter> program, std::span<const std::uint8_t> frame) {
  static_assert(sizeof(sock_filter) == sizeof(bpf_insn));
  if (program.empty()) return true;
  std::vector<bpf_insn> insns(program.size());
  std::memcpy(insns.data(), program.data(), program.size() * sizeof(bpf_insn));
  // The wire length and the buffer length are both the frame's size, so the program reads only the
  // bytes the caller passed.
  return bpf_filter(insns.data(), frame.data(), u_int(frame.size()), u_int(frame.size())) != 0;
}

}  // namespace tramlet
