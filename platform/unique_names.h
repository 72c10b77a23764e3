// Free names for temporary files and for outputs that must never replace an existing file.
#pragma once

#include <string>

// A free name "__XXXXXXXX__" (8 upper-case hex digits) in the temporary folder; the file is not
// created. Thread-safe.
std::string MakeTempFileName();

// `path` if no file of that name exists, else "<path without extension>(N)<extension>" with the
// first N from 1 that is free. A name held by an OutputNameHold counts as taken. Thread-safe.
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
