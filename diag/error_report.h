// Sending an error report on the user's request: the reporter program beside the executable gets
// the run log.
#pragma once

#include <string>
#include <vector>

// Appends the memory block to the run log, closes the log, waits 500 ms and starts the error
// reporter with the application name, "/s" and the log path, without waiting for it. When the
// reporter cannot be started the log is reopened for appending. Does nothing without an error
// reporter or an open log. Call it from the thread that reports the error.
void SendErrorReport();

// Starts `program` (a path, or a name looked up beside the executable and then in PATH) with
// `args`, detached: it is not waited for and leaves no zombie. It starts with every signal at its
// default and none blocked, whatever this program ignores or blocks. False with `error` set (an
// errno value) when it cannot be started.
bool StartDetachedProgram(const std::string& program, const std::vector<std::string>& args,
                          int* error);
