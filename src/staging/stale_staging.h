// A run that was broken off or failed leaves files in the staging directory. They are removed
// before the package is expanded, so that the archive tool never meets them (it would ask on
// standard input whether to replace them) and stale files are never installed.
#pragma once

// Removes the staging directory and everything below it, read-only files included. Links are
// removed themselves, never followed.
void RemoveStaleStagingTree();
