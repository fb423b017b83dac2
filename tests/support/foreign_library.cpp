// A shared library of another maker's, for the end-to-end case of a partition library that
// loads but has none of the partition's operations.
extern "C" int ForeignLibraryVersion() {
  return 1;
}
