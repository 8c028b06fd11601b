/*
 * Maps a column index to the row's display text. The two numeric columns are formatted in decimal,
 * and an unknown index gives an empty text.
 */
#include "decode/FrameRow.h"

namespace tramlet {

std::string FrameRow::Column(int column) const {
  switch (column) {
    case kColNumber: return std::to_string(number);
    case kColDest: return dest;
    case kColSource: return source;
    case kColLength: return std::to_string(length);
    case kColSummary: return summary;
    case kColRelTime: return relTime;
    case kColDelta: return deltaTime;
    case kColReceived: return receiveTime;
    default: return {};
  }
}

}  // namespace tramlet
