// Classic BPF programs as the adapter runs them: the value of an accepting
// program, and the interpreter for running one in user space (the sim
// backend's "kernel", tests and tools).
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <span>

namespace tramlet {

// Return value of an accepting program: the whole frame.
inline constexpr std::uint32_t kBpfAcceptLength = 0x40000;

// Whether the program accepts the frame (libpcap's interpreter). An empty
// program accepts every frame.
bool RunBpfProgram(std::span<const sock_filter> program, std::span<const std::uint8_t> frame);

}  // namespace tramlet
