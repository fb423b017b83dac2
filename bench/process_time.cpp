// Runs a command and records what its whole process tree cost: bench_process_time FILE
// COMMAND [ARGUMENTS...] starts COMMAND, waits for it with wait4 and appends one line to FILE:
// the wall time in nanoseconds, then the user and the system CPU time in microseconds. The
// rusage of a waited-for child holds the children it waited for in turn, so an update counts
// its archive tool and `sh -c "a && b"` counts a and b; a process left running on its own is
// not counted. The command's standard handles are this program's own. It exits with the
// command's exit code (128 + the signal that ended it), 127 when it cannot be started.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long long Microseconds(const timeval& time) {
  return static_cast<long long>(time.tv_sec) * 1000000LL + time.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE COMMAND [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const long long start = NowNs();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 127;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "%s: cannot start %s: %s\n", argv[0], argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t waited;
  do {
    waited = wait4(child, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const long long wall = NowNs() - start;
  if (waited < 0) {
    std::perror("wait4");
    return 127;
  }
  std::FILE* out = std::fopen(argv[1], "a");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 127;
  }
  std::fprintf(out, "%lld %lld %lld\n", wall, Microseconds(usage.ru_utime),
               Microseconds(usage.ru_stime));
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 127;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
