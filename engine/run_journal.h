// The record of the files a conversion run creates: reserved output names, the hidden files the
// encoder writes into, temporary copies (downloads, repaired inputs). Each file is written down
// before it is created, and the run holds a lock on its record for its whole life, so the next
// run can remove what a run that was killed (or a power cut) left behind, and never touches the
// files of a run that still lives.
//
// Process-wide, like the log: the front end opens it at start-up; while none is open, noting a
// file does nothing. Every function is thread-safe.
#pragma once

#include <string>

enum class RunFileKind {
  kReservedName,   // an output's final name, created empty: removed later only while still empty
  kScratch,        // a hidden partial output or a temporary copy: removed whatever it holds
  kScratchFolder,  // a private working folder of a helper program: removed with all it holds
};

// The folder of the records: <data folder>/Velmora/runs.
std::string DefaultRunJournalFolder();

// Removes the leftovers of the runs that have ended (see RemoveLeftoversOfEndedRuns), then
// starts this run's record in `folder` (the default one when empty). False when the record
// cannot be written: the run goes on without one, and the cause is logged.
bool OpenRunJournal(const std::string& folder = {});

// Ends this run's record: every file it noted has been dealt with by the run itself.
void CloseRunJournal();

// Writes `path` down (and to disk) before the caller creates the file.
void NoteRunFile(const std::string& path, RunFileKind kind);

// For each record in `folder` whose run has ended (its lock can be taken): removes the scratch
// files and folders it names, and the reserved names that are still empty files, then the record
// itself. Symbolic links are never followed.
// Returns how many files were removed. Logs each removal.
int RemoveLeftoversOfEndedRuns(const std::string& folder);
