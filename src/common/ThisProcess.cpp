/*
 * Reports this process's program path from /proc/self/exe. It also reports whether the effective
 * capability mask in /proc/self/status has bit 13 set; a file or field that cannot be read reports
 * true.
 */
#include "common/ThisProcess.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tramlet {
namespace {

constexpr int kCapNetRaw = 13;

}  // namespace

std::filesystem::path OwnProgramPath() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self;
}

bool StatusHasCapNetRaw(const std::string& statusText) {
  std::istringstream in(statusText);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    char* end = nullptr;
    const unsigned long long effective = std::strtoull(line.c_str() + 7, &end, 16);
    if (end == line.c_str() + 7) return true;  // unreadable: say nothing
    // For example, CapEff 0000000000002000 parses as 0x2000, and 0x2000 >> 13 leaves 1.
    return (effective >> kCapNetRaw) & 1;
  }
  return true;
}

bool HasCapNetRaw() {
  std::ifstream status("/proc/self/status");
  std::ostringstream text;
  text << status.rdbuf();
  return StatusHasCapNetRaw(text.str());
}

}  // namespace tramlet
