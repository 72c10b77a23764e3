#include "tools/plugin/encoder_sizes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct CodecRule {
  const char* codec;
  SizeRule rule;
  // Why: what the encoder says when it refuses a size (ffmpeg 5.1).
  const char* reason;
};

// Encoders of the catalogue that refuse some picture sizes. The others (msmpeg4, msmpeg4v2,
// mpeg4, mjpeg, mpeg1video, mpeg2video) take odd sizes such as 641x361 as they are. Frame rates
// and sample rates are not fitted: the converter's second attempt (25 fps, 44100 Hz) is the cure
// for those, and hiding them here would make that attempt pointless.
constexpr std::array<CodecRule, 5> kRules = {{
    {"rv10", SizeRule::kRealVideo1,
     "width and height must be a multiple of 16; frames with 4096 or more macroblocks are not "
     "implemented"},
    {"rv20", SizeRule::kMultipleOf4, "width and height must be a multiple of 4"},
    {"h263", SizeRule::kH263Sizes, "only the five standard picture sizes are valid"},
    {"wmv1", SizeRule::kEven, "width must be multiple of 2"},
    {"wmv2", SizeRule::kEven, "width must be multiple of 2"},
}};

constexpr std::array<FrameDimensions, 5> kH263 = {
    {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}}};

// The largest picture of RealVideo 1, in pixels: 4095 macroblocks of 16x16.
constexpr double kRv10MaxPixels = 4095.0 * 256;

int Step(SizeRule rule) {
  switch (rule) {
    case SizeRule::kEven: return 2;
    case SizeRule::kMultipleOf4: return 4;
    default: return 1;
  }
}

int RoundTo(int value, int step) { return std::max(step, (value + step / 2) / step * step); }

// Whole multiples of 16 never round up, so the macroblock count stays under the limit.
FrameDimensions FitRealVideo1(FrameDimensions s) {
  double k = std::min(1.0, std::sqrt(kRv10MaxPixels / (double(s.width) * s.height)));
  auto side = [k](int v) { return std::max(16, static_cast<int>(v * k / 16) * 16); };
  return {side(s.width), side(s.height)};
}

}  // namespace

SizeRule SizeRuleFor(const std::string& videoCodec) {
  for (const CodecRule& r : kRules) {
    if (videoCodec == r.codec) return r.rule;
  }
  return SizeRule::kAny;
}

FrameDimensions FitFrameSize(SizeRule rule, FrameDimensions requested) {
  if (rule == SizeRule::kAny) return requested;
  if (rule == SizeRule::kRealVideo1) return FitRealVideo1(requested);
  if (rule == SizeRule::kH263Sizes) {
    FrameDimensions best = kH263.front();
    for (const FrameDimensions& s : kH263) {
      if (s.width <= requested.width && s.height <= requested.height) best = s;
    }
    return best;
  }
  int step = Step(rule);
  return {RoundTo(requested.width, step), RoundTo(requested.height, step)};
}

std::string FitFilter(SizeRule rule) {
  switch (rule) {
    case SizeRule::kAny: return {};
    case SizeRule::kH263Sizes: {
      // Nested choices from the largest size down; the quotes keep the commas inside.
      std::string w = "128", h = "96";
      for (size_t i = 1; i < kH263.size(); ++i) {
        std::string fits = "gte(iw," + std::to_string(kH263[i].width) + ")*gte(ih," +
                           std::to_string(kH263[i].height) + ")";
        w = "if(" + fits + "," + std::to_string(kH263[i].width) + "," + w + ")";
        h = "if(" + fits + "," + std::to_string(kH263[i].height) + "," + h + ")";
      }
      return "scale=w='" + w + "':h='" + h + "'";
    }
    case SizeRule::kRealVideo1: {
      const std::string k = "min(1,sqrt(" + std::to_string(int(kRv10MaxPixels)) + "/(iw*ih)))";
      return "scale=w='max(16,trunc(iw*" + k + "/16)*16)':h='max(16,trunc(ih*" + k +
             "/16)*16)'";
    }
    default: {
      std::string s = std::to_string(Step(rule));
      return "scale=w='max(" + s + ",round(iw/" + s + ")*" + s + ")':h='max(" + s +
             ",round(ih/" + s + ")*" + s + ")'";
    }
  }
}

std::vector<std::string> ContainerVideoLimits(const std::string& container) {
  if (container == "rm") return {"-maxrate", "20M", "-bufsize", "500k"};
  return {};
}
