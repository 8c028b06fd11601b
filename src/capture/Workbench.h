// The Qt-free part of the main frame: the protocol definition tree, the
// capture store and the row builder, and the file commands Open and Save
// that work through them. The main frame window and tramlet-cli sit on it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/CaptureWindow.h"
#include "frames/CapturedFrame.h"
#include "decode/summary/RowBuilder.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"
#include "files/ProtocolTree.h"

namespace tramlet {

// Shown when the run directory has no protocol definition folder.
inline constexpr std::string_view kProtocolFolderMissing =
    "The protocol definition folder \"Protocol\" was not found in ";

struct OpenReport {
  int skipped = 0;            // corrupt .Net records passed over
  long long cutFrames = 0;    // pcap frames over 1514 bytes, cut to 1514
  long long emptyFrames = 0;  // pcap records without bytes, passed over
  long long leftOut = 0;      // pcap frames past the first 2048 (a file read into memory)
  std::string fileError;      // a pcap file that ends in damage: the rows before it are kept
  bool grew = false;          // a file listed in place grew while it was read (see FileFrames::Grew)
};

// What Open or a stream passed over or changed, one text each ("3 corrupt
// records skipped ..."); empty when the file was read as it is.
std::vector<std::string> OpenReportMessages(const OpenReport& report);

class Workbench {
 public:
  Workbench();
  Workbench(const Workbench&) = delete;
  Workbench& operator=(const Workbench&) = delete;

  // Loads every Protocol/*.Pro file of the current directory and then the
  // port map of Config/SetPorts.Con. False, with `error` set, when the
  // protocol folder is missing. Files that could not be opened are listed in
  // Warnings() (each shown as kProtocolFileNotOpened).
  bool Start(std::string& error);
  const std::vector<std::string>& Warnings() const { return warnings_; }

  ProtocolTree& Tree() { return tree_; }
  CaptureStore& Store() { return *store_; }
  RowBuilder& Builder() { return builder_; }

  // Empty: a capture file from which not one frame could be listed (no
  // records, or only empty ones); a window of it would show nothing.
  enum class OpenStatus { Opened, CannotOpen, NotACaptureFile, Corrupt, Empty };
  // Open: reads a capture file into `window`: a ".Net" file through the
  // store's slots and the row builder (in memory), a pcap or pcapng file
  // listed in place (see OpenInPlace), its whole indexing pass run here.
  // Fragment tracking and the time columns start afresh. Opened only when
  // at least one row was listed; otherwise `error` says why not (an
  // all-zero ".Net" header is NotACaptureFile, records that are all corrupt
  // Corrupt, a file without frames Empty).
  //
  // `progress` is called as the file is read: for a ".Net" file with the
  // records read of those the header lists, for a pcap or pcapng file with
  // the kilobytes read of the file's size, so the window can show how far a
  // long file has come.
  OpenStatus Open(const std::filesystem::path& path, CaptureWindow& window, OpenReport& report,
                  std::string& error, const ProgressFn& progress = {});

  // Opens a pcap or pcapng file in place: sets `window.file` (over a copy of
  // the protocol definitions) and the title, with no frame indexed yet; the
  // caller runs the indexing pass (window.file->IndexMore with
  // window.stats) in steps, with progress and a Cancel that keeps what was
  // indexed. A pcap file of a form that only libpcap reads (no record
  // offsets) is read into memory instead, its first 2048 frames, and
  // window.file stays null (`report` says what was left out).
  // NotACaptureFile: no pcap or pcapng file, or not of Ethernet frames.
  OpenStatus OpenInPlace(const std::filesystem::path& path, CaptureWindow& window, std::string& error);
  OpenStatus OpenInPlace(const std::filesystem::path& path, CaptureWindow& window, OpenReport& report,
                         std::string& error, const ProgressFn& progress = {});

  // The listing part of Open, from a reader already open (the window's
  // title is left to the caller). Open calls these; fuzzing drives them with
  // readers over bytes in memory.
  OpenStatus Load(NetFileReader& reader, CaptureWindow& window, OpenReport& report,
                  const ProgressFn& progress = {});
  OpenStatus Load(PcapReader& reader, CaptureWindow& window, OpenReport& report, std::string& error,
                  const ProgressFn& progress = {});

  // Streams every frame of a pcap or pcapng file through the row builder,
  // in file order, without keeping rows or frames: one slot and one row are
  // reused, so memory stays flat however long the file is. Fragment tracking
  // and the time columns start afresh, as for Open. Corrupt: the file is
  // damaged after the rows already handed to `sink` (or is no capture file).
  using RowSink = std::function<void(const FrameRow& row, const RowFacts& facts)>;
  OpenStatus StreamPcap(const std::filesystem::path& path, const RowSink& sink, OpenReport& report,
                        std::string& error);
  // During a StreamPcap sink call: the bytes of the frame whose row it got.
  const FrameBytes& StreamedFrame() const { return streamedFrame_; }
  // During a StreamPcap sink call: that frame's timestamp, microseconds since
  // the epoch (the receive-time text keeps only milliseconds).
  std::int64_t StreamedTimestamp() const { return streamedTimestamp_; }

  // Save: the window's marked rows to the chosen name, with ".Net" appended
  // unless the name holds it.
  SaveResult Save(const CaptureWindow& window, std::string_view chosenName, const ProgressFn& progress = {});
  // Save in a format: the window's marked rows that are displayed, in list
  // order, edits included, to `path` as given (see SaveWindowFrames).
  SaveResult Save(const CaptureWindow& window, const std::filesystem::path& path, SaveFormat format,
                  SaveWhich which, const ProgressFn& progress = {});

 private:
  OpenStatus OpenNet(const std::filesystem::path& path, CaptureWindow& window, OpenReport& report,
                     std::string& error, const ProgressFn& progress);
  OpenStatus OpenPcap(const std::filesystem::path& path, CaptureWindow& window, OpenReport& report,
                      std::string& error, const ProgressFn& progress);

  ProtocolTree tree_;
  std::unique_ptr<CaptureStore> store_;
  RowBuilder builder_;
  std::vector<std::string> warnings_;
  FrameBytes streamedFrame_;
  std::int64_t streamedTimestamp_ = 0;
};

}  // namespace tramlet
