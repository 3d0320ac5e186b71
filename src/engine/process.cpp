/*
 * Scans Linux's /proc/self/status afresh on each call and parses the number after the matching
 * label; a missing file or label gives 0.
 */
#include "engine/process.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace engine {

namespace {
long ReadStatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(f, line))
    if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  return 0;
}
}  // namespace

long PeakResidentKb() { return ReadStatusKb("VmHWM:"); }
long CurrentResidentKb() { return ReadStatusKb("VmRSS:"); }

}  // namespace engine
