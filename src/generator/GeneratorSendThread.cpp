#include "generator/GeneratorSendThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "frames/CapturedFrame.h"
#include "driver/DriverMessages.h"
#include "driver/PacketDriver.h"

namespace tramlet {

int GeneratorSettings::FramesPerPass() const {
  if (noListFrames || mode == kGeneratorModeNewFrame) return 1;
  return int(listFrames.size());
}

std::int16_t GeneratorPauseMs(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  const double ms = std::trunc(seconds * 1000.0);
  return std::int16_t(std::min<double>(ms, kGeneratorPauseMaxMs));
}

std::optional<std::int16_t> ParseGeneratorPause(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!digits(whole) || !digits(fraction)) return std::nullopt;
  // Whole milliseconds, counted without floating point: "32.7679" is 32767.
  long ms = 0;
  for (char c : whole) {
    ms = ms * 10 + (c - '0');
    if (ms > kGeneratorPauseMaxMs) return std::nullopt;
  }
  ms *= 1000;
  for (std::size_t i = 0, scale = 100; i < 3; ++i, scale /= 10)
    if (i < fraction.size()) ms += long(fraction[i] - '0') * long(scale);
  if (ms > kGeneratorPauseMaxMs) return std::nullopt;
  return std::int16_t(ms);
}

namespace {

// The bytes of frame k of a pass as the settings name them; empty when there
// is nothing to send (an index that names no frame of the source window is
// passed over: the source answers it with no bytes).
std::span<const std::uint8_t> PassFrame(const GeneratorSettings& s, int k) {
  if (s.noListFrames || s.mode == kGeneratorModeNewFrame) return s.newFrame;
  if (!s.frames) return {};
  const std::span<const std::uint8_t> frame = s.frames(s.listFrames[std::size_t(k)]).frame();
  return frame.first(std::min<std::size_t>(frame.size(), kMaxFrameLength));
}

void SendPass(PacketAdapter& adapter, PacketIoBlock& block, const GeneratorPlan& plan,
              std::span<std::uint8_t> sendBuffer, const MessageSink& message) {
  // The dialog's report waits until its box is closed: a send that fails at
  // every write shows one box at a time, and Stop is read after it.
  const MessageSink& report = plan.sendFailedReport ? plan.sendFailedReport : message;
  for (const std::vector<std::uint8_t>& frame : plan.frames) {
    const std::size_t length = std::min(frame.size(), sendBuffer.size());
    if (length == 0) continue;
    PacketSetConditions(block, sendBuffer.first(length), -1, {});
    std::memcpy(sendBuffer.data(), frame.data(), length);
    if (!PacketWriteFrame(adapter, block, true)) {
      if (report) report(kPacketSendFailedMessage, kCaptionWarning);
      return;
    }
  }
}

}  // namespace

GeneratorPlan MakeGeneratorPlan(const GeneratorSettings& settings) {
  GeneratorPlan plan;
  plan.passesWanted = settings.passesWanted;
  plan.pauseMs = settings.pauseMs;
  plan.sendFailedReport = settings.sendFailedReport;
  const int n = settings.FramesPerPass();
  plan.frames.reserve(std::size_t(n));
  for (int k = 0; k < n; ++k) {
    const std::span<const std::uint8_t> frame = PassFrame(settings, k);
    if (!frame.empty()) plan.frames.emplace_back(frame.begin(), frame.end());
  }
  return plan;
}

void GeneratorSendThread(PacketAdapter& adapter, GeneratorSettings& settings, const GeneratorPlan& plan,
                         std::span<std::uint8_t> sendBuffer, const MessageSink& message) {
  std::unique_ptr<PacketIoBlock> block = PacketAllocateSendPacket(adapter, true);
  if (!block) return;
  settings.passesDone.store(0);
  if (plan.passesWanted != 0) {
    for (;;) {
      SendPass(adapter, *block, plan, sendBuffer, message);
      const int done = settings.passesDone.fetch_add(1) + 1;
      if (settings.stopRequest.load()) break;
      if (plan.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(plan.pauseMs));
      if (done == plan.passesWanted) break;
    }
  }
  PacketReleaseSendPacket(std::move(block));
}

}  // namespace tramlet
