// The encoder adapter's option parser: any argument list (the input split at zero bytes) is
// refused with a message or parsed; the ffmpeg arguments built from what it accepts hand the
// input and output to ffmpeg only as file names, and picture sizes fitted for an encoder are
// sizes that encoder takes.
#include <algorithm>
#include <array>

#include "fuzz_support.h"
#include "tools/plugin/encoder_sizes.h"
#include "tools/plugin/legacy_options.h"

namespace {

std::vector<std::string> SplitAtZeros(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty() || size == 0 || data[size - 1] == 0) args.push_back(std::move(current));
  return args;
}

void CheckFittedSize(SizeRule rule, FrameDimensions fitted) {
  FUZZ_CHECK(fitted.width > 0 && fitted.height > 0);
  switch (rule) {
    case SizeRule::kEven:
      FUZZ_CHECK(fitted.width % 2 == 0 && fitted.height % 2 == 0);
      break;
    case SizeRule::kMultipleOf4:
      FUZZ_CHECK(fitted.width % 4 == 0 && fitted.height % 4 == 0);
      break;
    case SizeRule::kRealVideo1:
      FUZZ_CHECK(fitted.width % 16 == 0 && fitted.height % 16 == 0);
      FUZZ_CHECK((fitted.width / 16) * (fitted.height / 16) < 4096);
      break;
    case SizeRule::kH263Sizes: {
      static constexpr std::array<std::array<int, 2>, 5> kSizes = {
          {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}}};
      FUZZ_CHECK(std::find(kSizes.begin(), kSizes.end(),
                           std::array<int, 2>{fitted.width, fitted.height}) != kSizes.end());
      break;
    }
    case SizeRule::kAny:
      break;
  }
}

void CheckArguments(const LegacyOptions& o, const std::string& hookText) {
  std::string chain = HookFilterChain(hookText);
  FUZZ_CHECK(chain.find('\n') == std::string::npos);
  std::vector<std::string> args = BuildFfmpegArguments(o, "ffmpeg", chain);
  auto input = std::find(args.begin(), args.end(), "-i");
  FUZZ_CHECK(input != args.end() && input + 1 != args.end());
  FUZZ_CHECK(input[1] == AsFileUrl(o.input));
  FUZZ_CHECK(args.back() == AsFileUrl(o.output));
  FUZZ_CHECK(args.back().rfind("file:", 0) == 0 && input[1].rfind("file:", 0) == 0);
  if (o.videoHook) FUZZ_CHECK(HookFilterFile(*o.videoHook).has_value());
  if (o.videoCodec && o.frameSize) {
    SizeRule rule = SizeRuleFor(*o.videoCodec);
    CheckFittedSize(rule, FitFrameSize(rule, *o.frameSize));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = SplitAtZeros(data, size);
  ParseResult parsed = ParseLegacyOptions(args);
  if (!parsed.ok) {
    FUZZ_CHECK(!parsed.error.empty());
  } else {
    FUZZ_CHECK(!parsed.options.input.empty() && !parsed.options.output.empty());
    CheckArguments(parsed.options, args.empty() ? std::string() : args.front());
  }
  // Every fitting rule on the size the first argument gives, as "-s" would read it.
  for (SizeRule rule :
       {SizeRule::kEven, SizeRule::kMultipleOf4, SizeRule::kRealVideo1, SizeRule::kH263Sizes}) {
    ParseResult sized =
        ParseLegacyOptions({"-s", args.empty() ? "" : args.front(), "-i", "a", "b"});
    if (sized.ok) CheckFittedSize(rule, FitFrameSize(rule, *sized.options.frameSize));
  }
  return 0;
}
