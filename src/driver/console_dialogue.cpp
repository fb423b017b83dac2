#include "driver/console_dialogue.h"

#include "platform/platform.h"
#include "product_info.h"
#include "run_context.h"

namespace {

// The program's name and version, and the maker's copyright notice.
constexpr const char* kBannerLines[] = {
    VLUPDATE_PROGRAM_NAME ", version " VLUPDATE_VERSION "\n",
    VLUPDATE_COPYRIGHT "\n",
};

// The maker's three support web addresses, in the order the introduction names them.
// Placeholders until the maker fills them in.
constexpr const char* kSupportAddresses[] = {
    "www.example.com/support",
    "www.example.net/support",
    "www.example.org/support",
};

constexpr int kEscapeKey = 27;

// Waits for one key on the console; without a console it returns at once, as a key other
// than ESC.
int WaitForKey() {
  return platform::ReadConsoleKey();
}

int ToUpperAscii(int character) {
  return (character >= 'a' && character <= 'z') ? character - 'a' + 'A' : character;
}

}  // namespace

void ShowBanner() {
  if (runContext.silent) return;
  for (const char* line : kBannerLines) platform::WriteConsoleText("%s", line);
}

void ShowError(const char* text) {
  if (runContext.silent) return;
  platform::WriteConsoleText("Error: %s\n\n", text);
}

int ShowIntroduction() {
  if (runContext.silent) return 1;
  platform::WriteConsoleText(
      "\nThis utility will restore or update the QV e-VorLink on your hard disk's\n"
      "Utility Partition.\n\n"
      "If your system does not have the Utility Partition, this program will not\n"
      "run.\n\n"
      "Please refer to %s, %s or\n%s, heading  \"Hardware Diagnostics\".\n\n"
      "Press any key to proceed or ESC to quit...",
      kSupportAddresses[0], kSupportAddresses[1], kSupportAddresses[2]);
  const int key = WaitForKey();
  platform::WriteConsoleText("\n");
  return key != kEscapeKey;
}

int AskToOverwrite() {
  if (runContext.silent) return 1;
  for (;;) {
    platform::WriteConsoleText(
        "\nThe current version of e-VorLink in your system is: %s\n"
        "This utility is about to install version:           %s\n\n"
        "Do you want to proceed with the update, overwriting the current version?\n"
        "Yes (Y) or No (N): ",
        runContext.installedVersion, runContext.packageVersion);
    const int answer = platform::ReadInputCharacter();
    // No answer can come any more: nothing is overwritten without one.
    if (answer < 0) return 0;
    switch (ToUpperAscii(answer)) {
      case 'Y':
        return 1;
      case 'N':
        return 0;
      default:
        break;  // anything else, the line break included, asks again
    }
  }
}

void ShowSuccess() {
  if (runContext.silent) return;
  platform::WriteConsoleText(
      "\nA new version of e-VorLink was successfully installed in the Utility\n"
      "Partition.\n\n\nPress any key to quit...");
  WaitForKey();
}

void ShowNoUpdate() {
  if (runContext.silent) return;
  platform::WriteConsoleText(
      "\nNo update requested. Keeping the current version.\n\n\nPress any key to quit...");
  WaitForKey();
}

void ShowPartitionNotFound() {
  if (runContext.silent) return;
  platform::WriteConsoleText(
      "\nIt was not possible to install QV e-VorLink within the Utility Partition\n"
      "because this partition was not found on your system. Exiting...\n\n\n"
      "Press any key to quit...");
  WaitForKey();
}

void ShowCopyError() {
  if (runContext.silent) return;
  platform::WriteConsoleText(
      "\nError Copying files.\n"
      "It was not possible to install QV e-VorLink within the Utility Partition\n\n\n"
      "Press any key to quit...");
  WaitForKey();
}
