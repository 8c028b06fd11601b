#include "stats/StatisticsTables.h"

#include "common/WireNumbers.h"

namespace tramlet {
namespace {

using Row = StatsTable::Row;

void CountIn(Row& r, std::int64_t length) {
  r.Add(kStatInPackets, 1);
  r.Add(kStatInBytes, length);
}
void CountOut(Row& r, std::int64_t length) {
  r.Add(kStatOutPackets, 1);
  r.Add(kStatOutBytes, length);
}
void TotalsFromInAndOut(Row& r) {
  r.Set(kStatTotalPackets, r.Get(kStatInPackets) + r.Get(kStatOutPackets));
  r.Set(kStatTotalBytes, r.Get(kStatInBytes) + r.Get(kStatOutBytes));
}
// A new row for the receiving side: In and Total, the Out cells empty.
void NewInRow(StatsTable& t, std::string_view key, std::int64_t length) {
  Row& r = t.InsertTop(key);
  CountIn(r, length);
  TotalsFromInAndOut(r);
}
void NewOutRow(StatsTable& t, std::string_view key, std::int64_t length) {
  Row& r = t.InsertTop(key);
  CountOut(r, length);
  TotalsFromInAndOut(r);
}

// A frame between two different keys: In of the destination's row, Out of the
// source's; new rows go on top, the source's above the destination's.
void CountBetween(StatsTable& t, Row* in, std::string_view dest, std::string_view source,
                  std::int64_t length) {
  Row* out = t.Find(source);
  if (in) {
    CountIn(*in, length);
    TotalsFromInAndOut(*in);
  }
  if (out) {
    CountOut(*out, length);
    TotalsFromInAndOut(*out);
  }
  if (!in) NewInRow(t, dest, length);
  if (!out) NewOutRow(t, source, length);
}

}  // namespace

std::string_view ProtocolKeyOf(std::string_view summary) {
  return summary.substr(0, summary.find(':'));
}

void StatisticsTables::UpdateHosts(std::string_view dest, std::string_view source,
                                   std::int64_t length) {
  StatsTable& t = Hosts();
  Row* in = t.Find(dest);
  if (dest == source) {
    // One address on both sides counts as In and Out of one row. A first
    // such frame makes that one row too: two rows of the same address would
    // make every later frame of that host count twice.
    Row& r = in ? *in : t.InsertTop(dest);
    CountIn(r, length);
    CountOut(r, length);
    TotalsFromInAndOut(r);
    return;
  }
  CountBetween(t, in, dest, source, length);
}

void StatisticsTables::UpdatePorts(std::string_view destPort, std::string_view sourcePort,
                                   std::int64_t length) {
  StatsTable& t = Ports();
  Row* in = t.Find(destPort);
  if (destPort == sourcePort) {
    // A packet between two equal ports counts once in the totals.
    if (!in) {
      Row& r = t.InsertTop(destPort);
      CountIn(r, length);
      CountOut(r, length);
      r.Set(kStatTotalPackets, 1);
      r.Set(kStatTotalBytes, length);
      return;
    }
    CountIn(*in, length);
    in->Set(kStatTotalPackets, in->Get(kStatInPackets));
    in->Set(kStatTotalBytes, in->Get(kStatInBytes));
    CountOut(*in, length);
    return;
  }
  CountBetween(t, in, destPort, sourcePort, length);
}

void StatisticsTables::UpdateProtocols(std::string_view summary, std::int64_t length) {
  StatsTable& t = Protocols();
  std::string_view key = ProtocolKeyOf(summary);
  Row* r = t.Find(key);
  if (!r) {
    r = &t.InsertTop(key);
    r->Set(kStatPackets, 0);
    r->Set(kStatBytes, 0);
  }
  r->Add(kStatPackets, 1);
  r->Add(kStatBytes, length);
}

void StatisticsTables::Update(const FrameRow& row, const RowFacts& facts) {
  UpdateHosts(row.dest, row.source, row.length);
  UpdateProtocols(row.summary, row.length);
  if (facts.ip && (facts.ipProtocol == kIpProtocolTcp || facts.ipProtocol == kIpProtocolUdp))
    UpdatePorts(facts.destPort, facts.sourcePort, row.length);
}

}  // namespace tramlet
