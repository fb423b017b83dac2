// Removes what is left of the staging tree when a run ends.
#pragma once

// Deletes every file and subdirectory below dir, at every depth, and keeps dir itself.
// Read-only files are not deleted. Links are removed themselves, never followed.
void DeleteTree(const char* dir);

// Deletes the files directly in the staging directory (clearing read-only first), then
// removes the staging directory if it is empty.
void RemoveExpandedDirectory();
