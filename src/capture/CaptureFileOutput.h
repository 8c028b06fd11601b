// A live capture's file: every frame the capture keeps, written to a pcap or
// pcapng file as it is kept, on the reader thread, through PcapWriter. Two
// uses share it: tramlet-cli capture -w (a file named by the user, which
// replaces an old one only once the capture runs) and "keep every frame in a
// file" (a new pcapng file in a folder, named after the start time and never
// overwriting anything). CaptureControl owns it; the window reads its status.
//
// A write that fails (a full disk) stops the writing for good: the file is cut
// back to its last whole frame, so it reads cleanly, and the status says why
// and how many frames it holds. The capture itself goes on into the ring.
//
// Threads: Create, Publish and Discard run before the reader starts, Write,
// FlushIfDue and Close on the reader thread; Status is safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>

#include "files/PcapFile.h"

namespace tramlet {

// The file of a capture, as the window shows it.
struct CaptureFileStatus {
  std::filesystem::path path;  // the file of the running or last capture; empty: none written
  long long frames = 0;        // frames written to it so far (after a failure: those it holds)
  std::string error;           // why the writing stopped; empty while it goes on
  bool Failed() const { return !error.empty(); }
};

// The name of a kept capture started at `started` (local time):
// "tramlet-YYYYMMDD-HHMMSS.pcapng", or with "-N" before the extension for the
// N-th file of that second (N >= 2).
std::string KeptCaptureFileName(std::chrono::system_clock::time_point started, int n = 1);

class CaptureFileOutput {
 public:
  CaptureFileOutput() = default;
  ~CaptureFileOutput();  // Close, unless closed or discarded
  CaptureFileOutput(const CaptureFileOutput&) = delete;
  CaptureFileOutput& operator=(const CaptureFileOutput&) = delete;

  // A new pcapng file in `folder` named by KeptCaptureFileName (the first
  // name not taken), created 0600 without following links. False, with the
  // reason as "PATH: reason" in `error`.
  bool CreateInFolder(const std::filesystem::path& folder, std::chrono::system_clock::time_point started,
                      std::string& error);
  // The file `path` in `format` (pcap or pcapng): written beside the old file
  // and put in its place by Publish (see PcapWriter, AtomicFile).
  bool CreateAt(const std::filesystem::path& path, CaptureFormat format, std::string& error);
  // The capture runs: the file takes its place, holding the file header.
  void Publish();
  // The capture did not start: an old file stays as it was, a new name goes.
  void Discard();

  // One kept frame. Does nothing once the writing has stopped.
  void Write(std::span<const std::uint8_t> frame, std::int64_t seconds, std::int64_t microseconds) {
    if (stopped_) return;
    if (!writer_.Write(frame, seconds, microseconds)) return Stop();
    frames_.store(frames_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  // Hands what is written to the file when the last hand-over is at least
  // kFlushEveryMs old, so that a reader of the file (or a kill) finds the
  // frames of the last moments.
  void FlushIfDue(std::chrono::steady_clock::time_point now);
  // How long until frames written since the last hand-over are due to be
  // flushed (at least 0); -1 when there are none. The reader waits for
  // frames no longer than this.
  int MsUntilFlush(std::chrono::steady_clock::time_point now) const;
  // Hands what is written to the file now (a capture that pauses).
  void FlushNow() {
    if (created_ && !stopped_) Flush();
  }
  // The capture ended: the rest goes to the file, which is made durable.
  void Close();

  CaptureFileStatus Status() const;
  bool Open() const { return created_ && !stopped_; }

  static constexpr int kFlushEveryMs = 168;

 private:
  // A write failed: writing stops, the file is cut back to its last whole
  // frame and the status takes the reason.
  void Stop();
  bool Flush();
  void SetError(std::string error);

  PcapWriter writer_;
  CaptureFormat format_ = CaptureFormat::PcapNg;
  std::filesystem::path path_;
  bool created_ = false;
  bool madeName_ = false;  // the name was made here, so Discard removes it
  bool stopped_ = false;
  bool closed_ = false;
  std::chrono::steady_clock::time_point lastFlush_{};
  // What the file held at the last flush that succeeded: every byte up to
  // there is a whole record.
  std::uint64_t goodBytes_ = 0;
  long long goodFrames_ = 0;
  long long flushedFrames_ = 0;       // frames_ at the last flush
  std::atomic<long long> frames_{0};  // written by the reader thread only
  mutable std::mutex errorMutex_;
  std::string error_;
};

}  // namespace tramlet
