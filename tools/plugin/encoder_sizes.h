// Picture sizes that an encoder of the format catalogue cannot take, and how the adapter fits
// the picture so that the conversion still works.
#pragma once

#include <string>
#include <vector>

#include "tools/plugin/legacy_options.h"

enum class SizeRule {
  kAny,          // the encoder takes every size
  kEven,         // width and height multiples of 2
  kMultipleOf4,  // width and height multiples of 4
  kRealVideo1,   // width and height multiples of 16, fewer than 4096 macroblocks
  kH263Sizes,    // only 128x96, 176x144, 352x288, 704x576, 1408x1152
};

// The rule for an encoder name as the converter writes it ("rv10", "wmv2", ...).
SizeRule SizeRuleFor(const std::string& videoCodec);

// The size to encode when the converter asks for `requested`: the nearest size the rule allows
// (RealVideo 1: scaled down as a whole when too large, then each side down to a multiple of 16;
// a standard H.263 size: the largest that fits inside, else the smallest).
FrameDimensions FitFrameSize(SizeRule rule, FrameDimensions requested);

// A scale filter that fits the source's own size to the rule, for runs without -s; empty for
// kAny. Sizes are rounded as FitFrameSize does (never below the smallest).
std::string FitFilter(SizeRule rule);

// Extra encoder options for a container that limits what the encoder may produce; empty for
// most. The RealMedia muxer refuses video packets over 64 kB, which the finest quantizers
// exceed from about 450x340 up; a 500 kbit buffer makes the encoder re-encode such a frame
// more coarsely instead.
std::vector<std::string> ContainerVideoLimits(const std::string& container);
