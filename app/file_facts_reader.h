// Reads the facts of the selected input on threads other than the user-interface thread, so that
// a slow or damaged file never freezes the window. Only the newest request counts: the result of
// an older one still loading is dropped.
// Interface thread only (the reading threads only queue their results here).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "media/file_facts.h"

class FileFactsReader : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(const FileFacts&)>;

  // handler receives the result of the newest request, on this object's thread.
  FileFactsReader(Handler handler, QObject* parent = nullptr);
  // Does not wait for reads still running: their results are dropped.
  ~FileFactsReader() override;

  // Reads path for a preview of width x height; an earlier request is forgotten.
  void Request(const std::string& path, int width, int height);
  // Forgets the current request.
  void Cancel();
  // A request is being read and its result has not arrived yet.
  bool IsPending() const { return pending_; }

 private:
  struct Shared;
  void Deliver(unsigned generation, const FileFacts& facts);
  static void ReadLoop(std::shared_ptr<Shared> shared);

  Handler handler_;
  std::shared_ptr<Shared> shared_;
  unsigned generation_ = 0;
  bool pending_ = false;
};
