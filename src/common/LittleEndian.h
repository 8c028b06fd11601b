// Little-endian fields of the stored files (capture files, SetPorts.Con, the
// filter files, pcapng blocks): one reader and one writer for 16, 32 and 64
// bits, so no file format spells out its byte shifts again.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tramlet {

inline std::uint16_t GetLe16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t GetLe32(const std::uint8_t* p) {
  return std::uint32_t(GetLe16(p)) | std::uint32_t(GetLe16(p + 2)) << 16;
}
inline std::uint64_t GetLe64(const std::uint8_t* p) {
  return std::uint64_t(GetLe32(p)) | std::uint64_t(GetLe32(p + 4)) << 32;
}
// A signed 16-bit field (the lengths and counts of the capture file).
inline std::int16_t GetLeS16(const std::uint8_t* p) { return std::int16_t(GetLe16(p)); }

inline void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
  PutLe16(p, std::uint16_t(v));
  PutLe16(p + 2, std::uint16_t(v >> 16));
}
inline void PutLe64(std::uint8_t* p, std::uint64_t v) {
  PutLe32(p, std::uint32_t(v));
  PutLe32(p + 4, std::uint32_t(v >> 32));
}

// Appending forms, for blocks built in a vector.
inline void AppendLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
inline void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  AppendLe16(out, std::uint16_t(v));
  AppendLe16(out, std::uint16_t(v >> 16));
}

// Fields of a file whose byte order is chosen when it is read (pcapng sections
// carry their writer's order).
inline std::uint16_t Get16(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? std::uint16_t(p[0] << 8 | p[1]) : GetLe16(p);
}
inline std::uint32_t Get32(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? std::uint32_t(Get16(p, true)) << 16 | Get16(p + 2, true) : GetLe32(p);
}

}  // namespace tramlet
