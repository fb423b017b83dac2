// Preloaded into the benchmarked program (LD_PRELOAD) to record the program's own peak
// resident memory: at exit it appends the VmHWM line of /proc/self/status to the file named
// by VLUPDATE_PEAK_FILE. At load it takes itself and that setting out of the environment, so
// the archive tool that the program starts neither loads it nor reports; and since the tool
// is a new process image, its memory never counts in the program's VmHWM.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A plain array: no destructor of its own may run before RecordPeak reads it.
char peakFile[4096];

__attribute__((constructor)) void TakeSettings() {
  const char* file = std::getenv("VLUPDATE_PEAK_FILE");
  if (file != nullptr) std::snprintf(peakFile, sizeof peakFile, "%s", file);
  unsetenv("VLUPDATE_PEAK_FILE");
  unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) void RecordPeak() {
  if (peakFile[0] == '\0') return;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) != 0) continue;
    if (std::FILE* out = std::fopen(peakFile, "a")) {
      std::fputs(line, out);
      std::fclose(out);
    }
    break;
  }
  std::fclose(status);
}

}  // namespace
