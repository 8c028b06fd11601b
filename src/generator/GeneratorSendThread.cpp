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

// The bytes of frame k of a pass; empty when there is nothing to send (a
// "No." that names no frame of the source window is passed over rather than
// read out of bounds).
std::span<const std::uint8_t> PassFrame(const GeneratorSettings& s, int k) {
  if (s.noListFrames || s.mode == kGeneratorModeNewFrame) return s.newFrame;
  if (!s.source) return {};
  const int i = ToInt(s.listNumbers[std::size_t(k)]) - 1;
  if (i < 0 || i >= s.source->size()) return {};
  const int length = std::clamp<int>(s.source->Length(i), 0, kMaxFrameLength);
  return s.source->Data(i).first(std::size_t(length));
}

void SendPass(PacketAdapter& adapter, PacketIoBlock& block, GeneratorSettings& s,
              std::span<std::uint8_t> sendBuffer, const MessageSink& message) {
  const int n = s.FramesPerPass();
  for (int k = 0; k < n; ++k) {
    const std::span<const std::uint8_t> frame = PassFrame(s, k);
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

void GeneratorSendThread(PacketAdapter& adapter, GeneratorSettings& settings,
                         std::span<std::uint8_t> sendBuffer, const MessageSink& message) {
  std::unique_ptr<PacketIoBlock> block = PacketAllocateSendPacket(adapter, true);
  if (!block) return;
  settings.passesDone.store(0);
  if (settings.passesWanted != 0) {
    for (;;) {
      SendPass(adapter, *block, settings, sendBuffer, message);
      const int done = settings.passesDone.fetch_add(1) + 1;
      if (settings.stopRequest.load()) break;
      if (settings.pauseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.pauseMs));
      if (done == settings.passesWanted) break;
    }
  }
  PacketReleaseSendPacket(std::move(block));
}

}  // namespace tramlet
