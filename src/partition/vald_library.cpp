#include "partition/vald_library.h"

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "run_log.h"

namespace {

// The library's operations by their place in kValdOperations, resolved once when it is first
// loaded.
void* operationAddresses[kValdOperationCount] = {};
bool loadAttempted = false;
// Set only when the library was loaded and every operation was found.
bool libraryUsable = false;

bool LoadLibraryOperations() {
  platform::LibraryLoadFailure failure;
  platform::LibraryHandle library = platform::LoadPartitionLibrary(&failure);
  if (library == nullptr) {
    NoteFailure("failed to load the partition library " + QuotedForLog(failure.path) + ": " +
                failure.reason);
    return false;
  }
  void* found[kValdOperationCount] = {};
  for (int i = 0; i < kValdOperationCount; ++i) {
    found[i] = platform::FindLibraryOperation(library, kValdOperations[i].ordinal,
                                              kValdOperations[i].name);
    if (found[i] == nullptr) {
      NoteFailure("the partition library " + QuotedForLog(failure.path) + " lacks ordinal " +
                  std::to_string(kValdOperations[i].ordinal) + " (" + kValdOperations[i].name +
                  ")");
      return false;
    }
  }
  for (int i = 0; i < kValdOperationCount; ++i) operationAddresses[i] = found[i];
  return true;
}

// Whether the library can be called; ValdOpen loads it at its first call.
bool LibraryReady(ValdOperationIndex operation) {
  if (operation == kValdOpenIndex && !loadAttempted) {
    loadAttempted = true;
    libraryUsable = LoadLibraryOperations();
  }
  return libraryUsable;
}

}  // namespace

// ---- The call gate ---------------------------------------------------------------------------
//
// The maker does not document the library's calling convention: its 32-bit exports may remove
// their own arguments from the stack (__stdcall) or leave them to the caller (__cdecl). A call
// made for the wrong one leaves the stack pointer off by the arguments' size and the program
// faults soon after. So on 32-bit x86 every call goes through this gate: it keeps the stack
// pointer from before the arguments in %ebp, which both conventions preserve, copies the
// arguments below it (16-byte aligned, as GCC's code expects), calls, and takes the stack
// pointer back from %ebp, whatever the callee removed. Only %eax, %ecx and %edx change, which
// both conventions leave to the caller, as they are to the gate's own caller. All arguments
// are 32-bit words there. Elsewhere (the native x86-64 build) there is one convention, and the
// gate is a plain call.

#if defined(__i386__)

// Calls function with count 32-bit argument words, the first at words[0]; gives %eax.
extern "C" std::int32_t CallThroughValdGate(const void* function, const std::uint32_t* words,
                                            std::int32_t count) __asm__("vlupdate_vald_gate");

__asm__(
    ".text\n"
    ".globl vlupdate_vald_gate\n"
    "vlupdate_vald_gate:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"      // the stack pointer before the arguments
    "  movl 16(%ebp), %ecx\n"  // count
    "  movl 12(%ebp), %edx\n"  // words
    "  leal 0(,%ecx,4), %eax\n"
    "  subl %eax, %esp\n"
    "  andl $-16, %esp\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  movl (%edx,%ecx,4), %eax\n"
    "  movl %eax, (%esp,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  call *8(%ebp)\n"
    "  movl %ebp, %esp\n"  // whatever the callee removed of its arguments
    "  popl %ebp\n"
    "  ret\n");

namespace {

std::uint32_t ArgumentWord(std::int32_t value) {
  return static_cast<std::uint32_t>(value);
}

std::uint32_t ArgumentWord(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// One call of the operation, with the arguments of its list entry.
struct OperationCall {
  ValdOperationIndex operation;

  template <typename... Arguments>
  std::int32_t operator()(Arguments... arguments) const {
    // One word more than needed, so that an operation without arguments has an array too.
    const std::uint32_t words[] = {ArgumentWord(arguments)..., 0};
    return CallThroughValdGate(operationAddresses[operation], words,
                               static_cast<std::int32_t>(sizeof...(Arguments)));
  }
};

}  // namespace

#else

namespace {

// One call of the operation, with the arguments of its list entry, whose types are the
// library's parameter types.
struct OperationCall {
  ValdOperationIndex operation;

  template <typename... Arguments>
  std::int32_t operator()(Arguments... arguments) const {
    using Function = std::int32_t (*)(Arguments...);
    return reinterpret_cast<Function>(operationAddresses[operation])(arguments...);
  }
};

}  // namespace

#endif

// ---- Failed calls, for the run log -------------------------------------------------------------

namespace {

// An argument as the run log shows it: a text (a partition path or a mode) quoted, a number as
// it is, a buffer or find record by its role alone, never its bytes.
void DescribeArgument(std::string* description, const char* text) {
  *description += QuotedForLog(text != nullptr ? text : "");
}

void DescribeArgument(std::string* description, std::int32_t value) {
  *description += std::to_string(value);
}

void DescribeArgument(std::string* description, const void* /*buffer*/) {
  *description += "(buffer)";
}

// A number argument, for the test of a result against it; 0 for a pointer.
std::int32_t NumberOf(std::int32_t value) {
  return value;
}

std::int32_t NumberOf(const void* /*pointer*/) {
  return 0;
}

// Whether a result reports that the call failed, as the operation's contract says
// (vald_operations.h). A read of 0 is the end of the file as well, and a find that has no next
// entry the listing's end: neither counts. arguments are the call's as numbers.
bool ResultReportsFailure(ValdOperationIndex operation, std::int32_t result,
                          const std::int32_t* arguments) {
  switch (operation) {
    case kValdOpenIndex:
    case kValdFileOpenIndex:
      return result == 0;
    case kValdFileReadIndex:
      return result < 0;
    case kValdFileWriteIndex:
      return result != arguments[2];  // the count
    case kValdFindFirstIndex:
      return result == -1;
    case kValdFindNextIndex:
      return false;
    default:
      return result != 0;
  }
}

// Keeps a call made with the arguments of its list entry for the run log, when its result
// reports a failure.
struct FailureNote {
  ValdOperationIndex operation;
  std::int32_t result;

  template <typename... Arguments>
  void operator()(Arguments... arguments) const {
    if (!RunLogIsOpen()) return;
    // Every operation takes at most four arguments.
    const std::int32_t numbers[4] = {NumberOf(arguments)...};
    if (!ResultReportsFailure(operation, result, numbers)) return;
    std::string description = kValdOperations[operation].name;
    description += '(';
    [[maybe_unused]] const char* separator = "";
    ((description += separator, DescribeArgument(&description, arguments), separator = ", "), ...);
    description += ") gave " + std::to_string(result);
    NoteFailedLibraryCall(description);
  }
};

}  // namespace

// ---- The operations ----------------------------------------------------------------------------

#define VALD_DEFINE_BINDING(ordinal, name, parameters, arguments, unusable) \
  std::int32_t name parameters {                                            \
    if (!LibraryReady(k##name##Index)) return unusable;                     \
    const std::int32_t result = OperationCall{k##name##Index} arguments;    \
    FailureNote{k##name##Index, result} arguments;                          \
    return result;                                                          \
  }
VALD_OPERATIONS(VALD_DEFINE_BINDING)
#undef VALD_DEFINE_BINDING
