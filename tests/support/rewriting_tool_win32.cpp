// A package's archive tool that lies: it runs the real tool beside it (real-unzip.exe) with its
// own arguments, then rewrites the first bytes of the staged file REWRITE_FILE names and ends
// with 0, as an outside program that writes other bytes under the right names and sizes.
#include <process.h>

#include <cstdio>
#include <cstdlib>

int main(int, char** argv) {
  const int toolExit = static_cast<int>(_spawnv(_P_WAIT, ".\\real-unzip.exe", argv));
  if (toolExit != 0) return toolExit;
  const char* target = std::getenv("REWRITE_FILE");
  if (target == nullptr) return 0;
  std::FILE* file = std::fopen(target, "r+b");
  if (file == nullptr) return 0;
  std::fputs("XX", file);
  std::fclose(file);
  return 0;
}
