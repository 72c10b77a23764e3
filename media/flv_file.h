// Flash Video tag checks and repairs on files (the tag layout itself is media/flv_tags.h).
// Every function here is thread-safe; none changes the input file.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "media/flv_tags.h"

// kNotFlv also when the file cannot be read. Reads the header, the first tags and the last size
// field only.
FlvState InspectFlvFile(const std::string& path);

// The time span of the sound and picture tags, read from the start and back from the end of the
// file (see ReadFlvTimeSpan); nullopt when the file is not a readable, whole Flash Video file.
std::optional<FlvTimeSpan> ReadFlvFileTimeSpan(const std::string& path);

// Writes the repaired copy of `input` (RewriteFlv) into `output`, which must not exist: it is
// created here, exclusively. When the result is not ok nothing is left at `output`, and the same
// holds when `poll` throws (the exception then passes on).
FlvRewrite RepairFlvFile(const std::string& input, const std::string& output,
                         const std::function<void()>& poll = {});
