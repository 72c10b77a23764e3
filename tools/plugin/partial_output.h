// The hidden file beside the output that the encoder writes into: created exclusively and locked
// for as long as the adapter lives (the lock tells a later run that its owner is still at work),
// given the output's name only once it holds a finished result, and removed otherwise. So a name
// that looks finished never holds a partial video, even after a kill or a power cut.
#pragma once

#include <string>

class PartialOutput {
 public:
  PartialOutput() = default;
  // Removes the partial file unless it was committed.
  ~PartialOutput();
  PartialOutput(const PartialOutput&) = delete;
  PartialOutput& operator=(const PartialOutput&) = delete;

  // Creates the partial file for `finalPath` (PartialOutputName) and locks it. False, with one
  // line in `error`, when it cannot be created (it exists already, the folder is not writable).
  bool Create(const std::string& finalPath, std::string& error);
  const std::string& path() const { return path_; }

  // Puts the finished partial file under the final name: its data is synced first, then it is
  // renamed (replacing what has the final name only when `replace`; without it an existing name
  // is an error), then the folder is synced. False, with one line in `error`, on failure.
  bool Commit(bool replace, std::string& error);

  // Removes the partial file now (also done by destruction).
  void Remove() noexcept;

 private:
  std::string path_;
  std::string finalPath_;
  int fd_ = -1;
  bool committed_ = false;
};
