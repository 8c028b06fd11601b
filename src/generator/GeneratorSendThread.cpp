#include "generator/GeneratorSendThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "frames/CapturedFrame.h"
#include "common/Text.h"
#include "driver/DriverMessages.h"
#include "driver/PacketDriver.h"

namespace tramlet {

int GeneratorSettings::FramesPerPass() const {
  if (noListFrames || mode == kGeneratorModeNewFrame) return 1;
  return int(listNumbers.size());
}

std::int16_t GeneratorPauseMs(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  const double ms = std::trunc(seconds * 1000.0);
  return std::int16_t(std::min<double>(ms, kGeneratorPauseMaxMs));
}

namespace {

// The bytes of frame k of a pass as the settings name them; empty when there
// is nothing to send (a "No." that names no frame of the source window is
// passed over rather than read out of bounds).
std::span<const std::uint8_t> PassFrame(const GeneratorSettings& s, int k) {
  if (s.noListFrames || s.mode == kGeneratorModeNewFrame) return s.newFrame;
  if (!s.source) return {};
  const int i = ToInt(s.listNumbers[std::size_t(k)]) - 1;
  if (i < 0 || i >= s.source->size()) return {};
  const int length = std::clamp<int>(s.source->Length(i), 0, kMaxFrameLength);
  return s.source->Data(i).first(std::size_t(length));
}

void SendPass(PacketAdapter& adapter, PacketIoBlock& block, const GeneratorPlan& plan,
              std::span<std::uint8_t> sendBuffer, const MessageSink& message) {
  for (const std::vector<std::uint8_t>& frame : plan.frames) {
    const std::size_t length = std::min(frame.size(), sendBuffer.size());
    if (length == 0) continue;
    PacketSetConditions(block, sendBuffer.first(length), -1, {});
    std::memcpy(sendBuffer.data(), frame.data(), length);
    if (!PacketWriteFrame(adapter, block, true)) {
      if (message) message(kPacketSendFailedMessage, kCaptionWarning);
      return;
    }
  }
}

}  // namespace

GeneratorPlan MakeGeneratorPlan(const GeneratorSettings& settings) {
  GeneratorPlan plan;
  plan.passesWanted = settings.passesWanted;
  plan.pauseMs = settings.pauseMs;
  const int n = settings.FramesPerPass();
  plan.frames.reserve(std::size_t(n));
  for (int k = 0; k < n; ++k) {
    const std::span<const std::uint8_t> frame = PassFrame(settings, k);
    if (!frame.empty()) plan.frames.emplace_back(frame.begin(), frame.end());
  }
  return plan;
}

void GeneratorSendThread(PacketAdapter& adapter, GeneratorSettings& settings,
                         const GeneratorPlan& plan, std::span<std::uint8_t> sendBuffer,
                         const MessageSink& message) {
  std::unique_ptr<PacketIoBlock> block = PacketAllocateSendPacket(adapter, true);
  if (!block) return;
  settings.passesDone.store(0);
  if (plan.passesWanted != 0) {
    for (;;) {
      SendPass(adapter, *block, plan, sendBuffer, message);
      const int done = settings.passesDone.fetch_add(1) + 1;
      if (settings.stopRequest.load()) break;
      if (plan.pauseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(plan.pauseMs));
      if (done == plan.passesWanted) break;
    }
  }
  PacketReleaseSendPacket(std::move(block));
}

}  // namespace tramlet
