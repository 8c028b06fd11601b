// Bounds-checked access to a frame's bytes.
//
// A frame lives in a data area (a capture-store slot of 6056 bytes, or a
// window's block of 4 x length bytes) of which the first `length` bytes are
// significant. Decoders read fixed positions that may lie past the frame; the
// reader answers those from the area, and with 0 past the area, so no decoder
// ever indexes raw memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tramlet {

class FrameBytes {
 public:
  FrameBytes() = default;
  FrameBytes(std::span<const std::uint8_t> area, int length)
      : area_(area), length_(length < 0 ? 0 : (length > int(area.size()) ? int(area.size()) : length)) {}

  // Significant bytes of the frame (the captured length, clipped to the area).
  int length() const { return length_; }
  std::span<const std::uint8_t> area() const { return area_; }
  std::span<const std::uint8_t> frame() const { return area_.first(std::size_t(length_)); }

  bool InArea(long pos) const { return pos >= 0 && std::size_t(pos) < area_.size(); }

  std::uint8_t u8(long pos) const { return InArea(pos) ? area_[std::size_t(pos)] : 0; }
  std::uint16_t be16(long pos) const { return std::uint16_t(u8(pos) << 8 | u8(pos + 1)); }
  std::uint16_t le16(long pos) const { return std::uint16_t(u8(pos + 1) << 8 | u8(pos)); }
  std::uint32_t be32(long pos) const { return std::uint32_t(be16(pos)) << 16 | be16(pos + 2); }
  std::uint32_t le32(long pos) const { return std::uint32_t(le16(pos + 2)) << 16 | le16(pos); }

 private:
  std::span<const std::uint8_t> area_;
  int length_ = 0;
};

}  // namespace tramlet
