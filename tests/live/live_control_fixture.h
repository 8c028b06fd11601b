// The fixture of the live tests that drive a CaptureControl on one end of a
// veth pair: the test thread in that end's namespace with the pcap backend
// loaded, and a raw socket on the other end that sends or counts the frames.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "capture/CaptureControl.h"
#include "decode/summary/RowBuilder.h"
#include "driver/platform/Driver.h"
#include "files/ProtocolTree.h"
#include "live/capture_netns.h"

namespace tramlet::live {

class LiveControlTest : public ::testing::Test {
 protected:
  // onB: the control works on tltB and the raw socket is on tltA; else the
  // other way round.
  explicit LiveControlTest(bool onB) : onB_(onB) {}

  void SetUp() override {
    if (std::string why = NetnsUnavailable(); !why.empty()) GTEST_SKIP() << why;
    pair = std::make_unique<VethPair>();
    ASSERT_TRUE(pair->ok()) << "could not create the namespace pair";
    peer = std::make_unique<RawLink>(onB_ ? pair->nsA : pair->nsB, onB_ ? kIfA : kIfB);
    ASSERT_TRUE(peer->ok());
    here = std::make_unique<EnterNetns>(onB_ ? pair->nsB : pair->nsA);
    ASSERT_TRUE(here->ok());
    ASSERT_TRUE(platform::LoadDriver("pcap"));
  }
  void TearDown() override {
    platform::UnloadDriver();
    here.reset();
    peer.reset();
    pair.reset();
  }
  // A derived SetUp goes on only when this one has neither skipped nor failed.
  bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }

  // Enumerates the adapters and selects this end's interface.
  void SelectLocalAdapter() {
    const char* local = onB_ ? kIfB : kIfA;
    ASSERT_TRUE(control.EnumerateAdapters());
    const int k = control.FindAdapter(local);
    ASSERT_GE(k, 0) << local << " is not enumerated";
    control.SelectAdapter(k);
  }

  std::unique_ptr<VethPair> pair;
  std::unique_ptr<RawLink> peer;
  std::unique_ptr<EnterNetns> here;
  ProtocolTree tree;
  RowBuilder rows{tree};
  CaptureStore store;
  CaptureFilter filter;
  CaptureControl control{store, rows, tree, filter};

 private:
  bool onB_;
};

}  // namespace tramlet::live
