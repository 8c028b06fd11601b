// The row builder: turns one frame into the eight columns of its packet-list
// row and the facts the statistics tables are updated with.
//
// The content summary is data driven: key texts made from the frame's type,
// IP protocol and ports are looked up in the protocol definition tree, whose
// protocol name starts the summary; port-identified frames get the
// application summaries. State kept across rows: the IP fragment train being
// followed, the time columns' base, and the application summaries' state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frames/TimeColumns.h"
#include "common/FrameBytes.h"
#include "common/LayerOffsets.h"
#include "decode/FrameRow.h"
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/KeyLookup.h"

namespace tramlet {

class ProtocolTree;

// The IP datagram whose fragments are being followed: the rows of its later
// fragments read "Continue for No. = " and the No. of its first fragment.
struct FragmentTrain {
  std::uint32_t identification = 0;  // 16-bit for IPv4, 32-bit for IPv6
  bool ipv6 = false;
  int firstNumber = 0;  // "No." of the row that opened the train; 0 = none pending

  bool Pending() const { return firstNumber != 0; }
};

// What a row builder carries from one row to the next: the fragment train,
// the time columns, the application summaries' state, and the code the TFTP
// entry of its tree has moved to. Saved before a row and restored later, the
// builder builds that row and those after it exactly as it did the first time.
struct RowBuilderState {
  FragmentTrain train;
  TimeColumns times;
  ApplicationState app;
  std::string tftpCode;  // empty: the tree has no TFTP entry
};

class RowBuilder {  // the row-building state the main frame keeps
 public:
  explicit RowBuilder(ProtocolTree& tree);

  void ResetFragments();  // capture start, file open (fragment tracking to 0)
  void ResetTimes();      // before the first row of every list

  // Builds list row `rowIndex` (its No. = rowIndex + 1) of a frame: all eight
  // columns into `row` (mark 0), the statistics facts into `facts`. The
  // strings of `row` and `facts` are reused, so a caller that streams frames
  // through one row allocates nothing per frame.
  void BuildFrameRow(const FrameBytes& frame, std::string_view receiveTime, int rowIndex, FrameRow& row,
                     RowFacts& facts);

  RowBuilderState SaveState() const;
  void RestoreState(const RowBuilderState& state);

  ProtocolTree& Tree() { return tree_; }
  const FragmentTrain& PendingTrain() const { return train_; }
  ApplicationState& AppState() { return app_; }

 private:
  // LookupProtocol by a key's kind and code: the entry's name into `name`
  // (left as it was when nothing is found).
  bool Lookup(KeyKind kind, std::uint16_t code, std::string& name);
  void Summarize(const FrameBytes& f, int rowIndex, FrameRow& row, RowFacts& facts);
  void SummarizeIp(const FrameBytes& f, const LayerOffsets& layers, int rowIndex, FrameRow& row,
                   RowFacts& facts);
  void SummarizeTcpUdp(const FrameBytes& f, const LayerOffsets& layers, std::uint8_t protocol, FrameRow& row,
                       RowFacts& facts);
  void SummarizeOtherIp(const FrameBytes& f, const LayerOffsets& layers, bool firstFragment, int rowIndex,
                        FrameRow& row, RowFacts& facts);
  // A fragment after the first: no upper-layer header in it.
  void SummarizeContinuation(const LayerOffsets& layers, FrameRow& row);
  // Opens a fragment train at this row when none is pending.
  void OpenTrain(const LayerOffsets& layers, int rowIndex);
  // N + ": Session ID = " ... + ", Length = " ... of a PPPoE session frame.
  void AppendSessionText(const FrameBytes& f, const LayerOffsets& layers, std::string& out) const;

  ProtocolTree& tree_;
  KeyLookup keys_;
  TimeColumns times_;
  FragmentTrain train_;
  ApplicationState app_;
  // Names found in the tree, kept apart (a port name must not overwrite the
  // frame-type name) and reused from row to row.
  std::string typeName_;
  std::string portName_;
  std::string ipName_;
};

}  // namespace tramlet
