// Picture sizes that an encoder of the format catalogue cannot take, and how the adapter fits
// the picture so that the conversion still works.
#pragma once

#include <string>

#include "tools/plugin/legacy_options.h"

enum class SizeRule {
  kAny,          // the encoder takes every size
  kEven,         // width and height multiples of 2
  kMultipleOf4,  // width and height multiples of 4
  kMultipleOf16, // width and height multiples of 16
  kH263Sizes,    // only 128x96, 176x144, 352x288, 704x576, 1408x1152
};

// The rule for an encoder name as the converter writes it ("rv10", "wmv2", ...).
SizeRule SizeRuleFor(const std::string& videoCodec);

// The size to encode when the converter asks for `requested`: the nearest size the rule allows
// (a standard H.263 size: the largest that fits inside, else the smallest).
FrameDimensions FitFrameSize(SizeRule rule, FrameDimensions requested);

// A scale filter that fits the source's own size to the rule, for runs without -s; empty for
// kAny. Sizes are rounded to the nearest allowed value (never below the smallest).
std::string FitFilter(SizeRule rule);
