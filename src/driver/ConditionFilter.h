// The capture conditions compiled into a classic BPF program, so that the
// adapter drops frames that fail them before they reach this process.
//
// The program accepts exactly the frames that PacketAcceptFrame accepts
// (tests prove it over random frames and tables), with one exception: it
// does not walk IPv6 extension headers, so an IPv6 frame that has them and
// reaches a port or protocol condition is accepted here and decided by
// PacketAcceptFrame. PacketAcceptFrame tests every frame read, so a link
// that cannot run the program loses nothing. Each field compared is guarded
// by a check of the frame's length, because a classic BPF load past the
// frame rejects the whole frame, while the acceptance test only finds the
// field unequal.
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <span>
#include <vector>

#include "driver/PacketDriver.h"
#include "driver/platform/Bpf.h"

namespace tramlet {

std::vector<sock_filter> CompileConditions(std::span<const FilterCondition> conditions);

// RunBpfProgram (driver/platform/Bpf.h) runs the program in user space.

}  // namespace tramlet
