// Preloaded into the benchmarked program (LD_PRELOAD) to record its peak resident memory: at
// exit it appends to the file named by VLUPDATE_PEAK_FILE the VmHWM line of /proc/self/status
// and a line "ProgramHWM: <kB> kB StandInHeap: <kB> kB". At load it takes itself and that
// setting out of the environment, so the archive tool that the program starts neither loads
// it nor reports; and since the tool is a new process image, its memory never counts in the
// program's VmHWM.
//
// VmHWM counts the stand-in partition library too, which runs in the program's process and
// keeps a name for every file it holds: a test double's memory, not the product's. So the
// helper also replaces operator new and delete, tells by the caller's address the blocks that
// the stand-in's own code takes, and keeps the program's peak as the largest resident size
// less the stand-in's blocks in use at that moment (read at every new high of the rest of the
// heap, and at exit). Blocks that libstdc++'s own compiled code takes (long strings) count as
// the program's, so the figure errs on the program's side.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A plain array: no destructor of its own may run before RecordPeak reads it.
char peakFile[4096];

// Where the stand-in's code lies once it is loaded (0 and 0 before).
std::atomic<std::uintptr_t> standInStart{0};
std::atomic<std::uintptr_t> standInEnd{0};

std::atomic<long> standInBytes{0};   // the stand-in's blocks in use
std::atomic<long> otherBytes{0};     // every other block in use
std::atomic<long> otherHigh{0};      // the most otherBytes has been when last read
std::atomic<long> standInRead{0};    // standInBytes when last read
std::atomic<long> programPeak{0};    // bytes: resident size less the stand-in's blocks
std::atomic<bool> measuring{false};  // the settings asked for a record

int FindStandIn(dl_phdr_info* info, std::size_t, void*) {
  if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libQvVald") == nullptr) return 0;
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (start < low) low = start;
    if (start + segment.p_memsz > high) high = start + segment.p_memsz;
  }
  if (high == 0) return 0;
  standInStart = low;
  standInEnd = high;
  return 1;
}

bool CalledFromStandIn(const void* caller) {
  const auto address = reinterpret_cast<std::uintptr_t>(caller);
  if (standInEnd == 0) {
    // Not loaded yet, or not looked for since: the program loads it once, early.
    dl_iterate_phdr(&FindStandIn, nullptr);
    if (standInEnd == 0) return false;
  }
  return address >= standInStart && address < standInEnd;
}

// The resident size in bytes, read with plain system calls: no allocation may happen here.
long ResidentBytes() {
  const int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char text[128];
  const ssize_t count = read(file, text, sizeof text - 1);
  close(file);
  if (count <= 0) return 0;
  text[count] = '\0';
  const char* resident = std::strchr(text, ' ');
  return resident == nullptr ? 0 : std::atol(resident + 1) * sysconf(_SC_PAGESIZE);
}

void NoteResident() {
  const long program = ResidentBytes() - standInBytes;
  long seen = programPeak;
  while (program > seen && !programPeak.compare_exchange_weak(seen, program)) {
  }
}

// Every block carries a header before the bytes it gives: its size and whose it is, so that
// a block is given back to the count that took it, whichever code frees it.
struct alignas(16) BlockHeader {
  long bytes;
  bool standIn;
};

void* Take(std::size_t size, const void* caller, bool nothrow) {
  void* raw = std::malloc(sizeof(BlockHeader) + size);
  if (raw == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  BlockHeader* header = static_cast<BlockHeader*>(raw);
  // What the block takes of the heap: its usable bytes and the allocator's word before them.
  header->bytes = static_cast<long>(malloc_usable_size(raw) + sizeof(std::size_t));
  header->standIn = measuring && CalledFromStandIn(caller);
  if (measuring) {
    if (header->standIn) {
      // The stand-in's growth is read now and then too, as the rest may grow beside it.
      const long now = standInBytes += header->bytes;
      if (now >= standInRead + 256 * 1024) {
        standInRead = now;
        NoteResident();
      }
    } else {
      const long now = otherBytes += header->bytes;
      // A new high of the rest by a page or more: the resident size may have grown with it.
      if (now >= otherHigh + 4096) {
        otherHigh = now;
        NoteResident();
      }
    }
  }
  return header + 1;
}

void Give(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (header->standIn) {
    standInBytes -= header->bytes;
  } else {
    // A large block is read before it goes: taken at once and filled afterwards (an array
    // reserved in full), it may be resident only now, and its pages go back with it.
    if (measuring && header->bytes >= 64 * 1024) NoteResident();
    otherBytes -= header->bytes;
  }
  std::free(header);
}

__attribute__((constructor)) void TakeSettings() {
  const char* file = std::getenv("VLUPDATE_PEAK_FILE");
  if (file != nullptr) std::snprintf(peakFile, sizeof peakFile, "%s", file);
  unsetenv("VLUPDATE_PEAK_FILE");
  unsetenv("LD_PRELOAD");
  measuring = peakFile[0] != '\0';
}

__attribute__((destructor)) void RecordPeak() {
  if (peakFile[0] == '\0') return;
  // Not read here: by now the stand-in's blocks are given back but still resident.
  measuring = false;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) != 0) continue;
    if (std::FILE* out = std::fopen(peakFile, "a")) {
      std::fputs(line, out);
      std::fprintf(out, "ProgramHWM: %ld kB StandInHeap: %ld kB\n", programPeak / 1024,
                   standInBytes.load() / 1024);
      std::fclose(out);
    }
    break;
  }
  std::fclose(status);
}

}  // namespace

// The replaced allocation functions; each new notes its caller, the code that asked for the
// block.
void* operator new(std::size_t size) {
  return Take(size, __builtin_return_address(0), false);
}
void* operator new[](std::size_t size) {
  return Take(size, __builtin_return_address(0), false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Take(size, __builtin_return_address(0), true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Take(size, __builtin_return_address(0), true);
}
void operator delete(void* block) noexcept {
  Give(block);
}
void operator delete[](void* block) noexcept {
  Give(block);
}
void operator delete(void* block, std::size_t) noexcept {
  Give(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  Give(block);
}
