#include "name_cache.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "platform/ascii_case.h"
#endif

namespace name_cache {

#ifdef _WIN32

bool LookAtDirectory(const std::string& directory, long) {
  const DWORD attributes = GetFileAttributesA(directory.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Lookup LookUpName(const std::string&, const std::string&, long, std::string*) {
  return Lookup::kUnknown;
}

int CreateFileIn(const std::string&, const std::string&, long) {
  return -1;
}

void NoteNewEntry(const std::string&, const std::string&) {}

void NoteRemoval(const std::string&) {}

void NoteNewDirectory(const std::string&) {}

void ForgetAll() {}

#else

namespace {

// A directory's names are trusted while its device, inode, size and change times are those seen
// when they were read or when this library last changed the directory itself with a new entry;
// any other change to it, from outside too, makes them read anew. A change time is taken finely
// once it has been looked at, so a change within the same clock tick still shows, except that a
// memory file system gives a removal the removed entry's time, which may be the directory's
// own; there the directory's size counts its entries and shows the removal.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified = 0;  // nanoseconds
  long long changed = 0;
  bool operator==(const Stamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified == other.modified && changed == other.changed;
  }
};

Stamp StampOf(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size,
          status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec,
          status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec};
}

// A directory's names, one of each form regardless of ASCII letter case: the first one kept.
// Hashed and compared without regard to case, so a name is looked up as it is given.
struct FoldedHash {
  std::size_t operator()(const std::string& name) const {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the lower-case bytes
    for (const char c : name) {
      hash = (hash ^ static_cast<unsigned char>(ascii::ToLower(c))) * 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
  }
};
struct FoldedEqual {
  bool operator()(const std::string& left, const std::string& right) const {
    return ascii::EqualIgnoringCase(left.data(), left.size(), right.data(), right.size());
  }
};
using NameSet = std::unordered_set<std::string, FoldedHash, FoldedEqual>;

// A directory this library has just made is remembered without a descriptor: its first new
// file is made by its path, and only a second one opens the descriptor, so that a directory of
// one file (a wide tree) costs no open and close of its own.
struct Directory {
  std::string path;
  int descriptor = -1;
  bool fileMadeByPath = false;  // a new file was made in it by its path, with no descriptor
  Stamp stamp;
  NameSet names;
};

// The directories remembered, the most recently used first; the least recently used goes when
// room is needed. An update fills one directory at a time below a root it comes back to, so a
// few are enough, whatever the tree's width.
constexpr std::size_t kRemembered = 8;
std::vector<Directory> remembered;

// The stamp of the path walk's last look at a directory, and in which call: within one call
// nothing changes the directory between that look and the lookups that follow it.
struct LastLook {
  std::string directory;
  Stamp stamp;
  long call = -1;
};
LastLook lastLook;

// Kept in place: the path's text is copied into the room the last one left.
void NoteLook(const std::string& directory, const Stamp& stamp, long call) {
  lastLook.directory = directory;
  lastLook.stamp = stamp;
  lastLook.call = call;
}

void Close(Directory& directory) {
  if (directory.descriptor >= 0) close(directory.descriptor);
  directory.descriptor = -1;
}

// The remembered directory of that path, made the most recently used; nullptr when none.
Directory* Find(const std::string& path) {
  const auto found = std::find_if(remembered.begin(), remembered.end(),
                                  [&](const Directory& d) { return d.path == path; });
  if (found == remembered.end()) return nullptr;
  std::rotate(remembered.begin(), found, found + 1);
  return &remembered.front();
}

// The stamp of directory as this call sees it, kept like the path walk's own look for the
// lookups that follow in the same call.
bool CurrentStamp(const std::string& directory, long call, Stamp* stamp) {
  if (lastLook.call == call && lastLook.directory == directory) {
    *stamp = lastLook.stamp;
    return true;
  }
  struct stat status;
  if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  *stamp = StampOf(status);
  NoteLook(directory, *stamp, call);
  return true;
}

// Reads the names of the directory at path from a descriptor of its own into slot, stamped
// before the listing so that a change made while it is read makes them stale.
bool Read(const std::string& path, Directory* slot) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat status;
  const int listed = fstat(descriptor, &status) == 0 ? dup(descriptor) : -1;
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) close(listed);
    close(descriptor);
    return false;
  }
  Close(*slot);
  slot->path = path;
  slot->descriptor = descriptor;
  slot->stamp = StampOf(status);
  slot->names.clear();
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") slot->names.insert(name);
  }
  closedir(listing);
  return true;
}

// The remembered slot of path, made the most recently used, or a new one in front for it (the
// least recently used going when there is no room).
Directory* SlotFor(const std::string& path) {
  if (Directory* directory = Find(path)) return directory;
  if (remembered.size() == kRemembered) {
    Close(remembered.back());
    remembered.pop_back();
  }
  remembered.insert(remembered.begin(), Directory{});
  return &remembered.front();
}

// The directory's names, read anew unless the remembered ones are current; nullptr when it
// cannot be listed.
const Directory* CurrentNamesOf(const std::string& path, long call) {
  Stamp stamp;
  if (!CurrentStamp(path, call, &stamp)) return nullptr;
  Directory* directory = Find(path);
  if (directory != nullptr && directory->stamp == stamp) return directory;
  directory = SlotFor(path);
  if (!Read(path, directory)) {
    Close(*directory);
    remembered.erase(remembered.begin());
    return nullptr;
  }
  return directory;
}

}  // namespace

bool LookAtDirectory(const std::string& directory, long call) {
  struct stat status;
  if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  NoteLook(directory, StampOf(status), call);
  return true;
}

Lookup LookUpName(const std::string& directory, const std::string& name, long call,
                  std::string* listed) {
  const Directory* known = CurrentNamesOf(directory, call);
  if (known == nullptr) return Lookup::kUnknown;
  const auto found = known->names.find(name);
  if (found == known->names.end()) return Lookup::kMissing;
  *listed = *found;
  return Lookup::kListed;
}

int CreateFileIn(const std::string& directory, const std::string& name, long call) {
  Stamp stamp;
  if (!CurrentStamp(directory, call, &stamp)) return -1;
  Directory* known = Find(directory);
  if (known == nullptr || !(known->stamp == stamp)) return -1;
  if (known->descriptor < 0) {
    if (!known->fileMadeByPath) {
      known->fileMadeByPath = true;
      return -1;
    }
    known->descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (known->descriptor < 0) return -1;
  }
  return openat(known->descriptor, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

void NoteNewEntry(const std::string& directory, const std::string& name) {
  Directory* known = Find(directory);
  if (known == nullptr) return;
  known->names.insert(name);
  // The new stamp, from the directory's own descriptor where it has one.
  struct stat status;
  const int looked =
      known->descriptor >= 0 ? fstat(known->descriptor, &status) : stat(directory.c_str(), &status);
  if (looked == 0 && S_ISDIR(status.st_mode)) {
    known->stamp = StampOf(status);
    if (lastLook.directory == directory) lastLook.stamp = known->stamp;
  } else {
    known->stamp = Stamp{};
  }
}

void NoteRemoval(const std::string& directory) {
  if (Find(directory) == nullptr) return;
  Close(remembered.front());
  remembered.erase(remembered.begin());
}

// The trade-off: the stamp is taken just after the making, so an entry put in from outside in
// that instant would be stamped as known and stay unseen until the directory changes again.
// Nothing writes to the partition while a library call runs.
void NoteNewDirectory(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
  Directory* directory = SlotFor(path);
  Close(*directory);
  directory->path = path;
  directory->fileMadeByPath = false;
  directory->stamp = StampOf(status);
  directory->names.clear();
}

void ForgetAll() {
  for (Directory& directory : remembered) Close(directory);
  remembered.clear();
  lastLook = {};
}

#endif

}  // namespace name_cache
