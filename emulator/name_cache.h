// The stand-in's memory of the partition's directories that it looked in last: their names by
// lower-case form, so that a name missing in a directory costs a lookup rather than a listing
// of it, and an open descriptor of each that gets new files, so that they are made relative to
// it. On Windows the file system ignores letter case itself and nothing is remembered.
#pragma once

#include <string>

namespace name_cache {

// What the remembered names of a directory tell of a name in it.
enum class Lookup { kListed, kMissing, kUnknown };

// The path walk's look at directory during library call number call: whether it is one. The
// look is kept for the lookups of the same call.
bool LookAtDirectory(const std::string& directory, long call);

// The first name of directory that matches name regardless of ASCII letter case, from the
// directory's current names.
Lookup LookUpName(const std::string& directory, const std::string& name, long call,
                  std::string* listed);

// Creates the new file name in directory for writing, relative to the directory's own open
// descriptor, while its remembered names are current in this call, and gives its descriptor.
// -1 when the directory is not remembered so (the caller then makes the file by its path) or
// the file cannot be made.
int CreateFileIn(const std::string& directory, const std::string& name, long call);

// This library has just made name in directory: names that were current before stay current
// with it. Called right after the change.
void NoteNewEntry(const std::string& directory, const std::string& name);

// This library has just removed or renamed an entry of directory: its names are read anew at
// the next lookup. The directory's times alone need not show it: a memory file system may give
// a removal the directory's own last change time.
void NoteRemoval(const std::string& directory);

// This library has just made the directory at path: it is remembered as empty, without a
// listing; its descriptor is opened when a second new file is made in it.
void NoteNewDirectory(const std::string& path);

// Forgets everything, at the start of a session.
void ForgetAll();

}  // namespace name_cache
