// Free names for temporary files and for outputs that must never replace an existing file.
#pragma once

#include <string>

// A free name "__XXXXXXXX__" (8 upper-case hex digits) in the temporary folder; the file is not
// created. Thread-safe.
std::string MakeTempFileName();

// `path` if no file of that name exists, else "<path without extension>(N)<extension>" with the
// first N from 1 that is free. A name held by an OutputNameHold counts as taken, and so does a
// name whose partial output (below) exists. A name too long for its folder is shortened at the
// end of its stem (never inside a UTF-8 character) so that it fits, the number and the extension
// included. Thread-safe.
std::string MakeUniqueOutputName(const std::string& path);

// Takes the free name MakeUniqueOutputName gives for `wanted` and keeps it from every other
// caller in this process until destroyed, so that conversions running side by side never pick
// the same name before one of them has created its file. Thread-safe.
class OutputNameHold {
 public:
  explicit OutputNameHold(const std::string& wanted);
  ~OutputNameHold();
  OutputNameHold(const OutputNameHold&) = delete;
  OutputNameHold& operator=(const OutputNameHold&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The hidden name in the same folder under which the output `path` is written until it is
// finished: "." + the name without its extension + ".partial" + the extension, e.g.
// "/v/.clip.partial.avi". A name that would not fit the folder's limit is shortened and gets a
// hash of the whole name, so that it stays one per output.
std::string PartialOutputName(const std::string& path);

// Renames `from` to `to` unless something has the name `to` already (then false with errno
// EEXIST): atomic where the file system allows it, else through a hard link.
bool RenameNoReplace(const std::string& from, const std::string& to);
