// The names the runner tests know the shared test support by.
#pragma once

#include <string>
#include <vector>

#include "support/environment.h"
#include "support/files.h"
#include "support/media.h"

namespace media {

using ::Listing;
using ::MakeFlv;
using ::PrivateHome;
using Kind = ::FlvKind;

// Runs ffmpeg with `args`, the output file last; a failure fails the test.
inline void Ffmpeg(std::vector<std::string> args, const std::string& /*scratch*/) {
  std::string output = args.back();
  args.pop_back();
  ASSERT_TRUE(MakeMedia(output, FfmpegArgs(std::move(args))));
}

}  // namespace media
