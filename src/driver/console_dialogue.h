// Every text that the user reads or answers in an interactive run. In silent mode each
// operation returns at once, writing and reading nothing, and answers for the user.
#pragma once

void ShowBanner();
// Writes "Error: <text>\n\n".
void ShowError(const char* text);
// Shows the introduction and waits for a key. Returns 0 when the key was ESC (quit).
int ShowIntroduction();
// Asks before runContext.installedVersion is overwritten by runContext.packageVersion.
// Nonzero: Yes; 0: No (also at the end of input).
int AskToOverwrite();
void ShowSuccess();
void ShowNoUpdate();
void ShowPartitionNotFound();
void ShowCopyError();
