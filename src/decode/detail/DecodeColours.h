// Text colours of the packet list's summary column and of the decode tree's
// lines, chosen by the texts themselves.
#pragma once

#include <cstdint>
#include <string_view>

namespace tramlet {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct ItemColours {
  Rgb text;
  Rgb background;
  bool operator==(const ItemColours&) const = default;
};

// The colour of a summary text in the packet list (black when no rule applies).
Rgb SummaryColour(std::string_view summary);

// The colours of a decode-tree line: white on black when selected; by image
// and text otherwise. `defaultColours` is false for images that keep the
// view's own colours (then the result is not used).
ItemColours DecodeItemColours(int image, std::string_view text, bool selected, bool* defaultColours = nullptr);

}  // namespace tramlet
