/*
 * Checks the format catalogue against a hand-written table of thirteen expected rows, then the
 * lists each page exposes, the default choices, the conversion settings derived from choices, and
 * which choices count as valid. Each test builds its own FormatCatalogue, so choices written with
 * SetChoices in one test cannot reach another. Within one test they do persist, so a later case on
 * the same page simply overwrites the earlier one. Page classes such as AviPage are also built on
 * their own, so the addresses of their lists can be compared across pages.
 */
#include <gtest/gtest.h>

#include "formats/format_catalogue.h"
#include "formats/format_pages.h"

namespace {

// One expected format: the four size_t counts are list lengths only, and a null help means the
// page must return a null topic rather than any string.
struct Row {
  const char* shortName;
  const char* title;
  const char* extension;
  const char* container;
  bool audioOnly;
  const char* help;
  uint32_t icon;
  size_t videoCodecs, audioCodecs, sizes, rates;
};

// The catalogue in Format Id order.
const Row kRows[] = {
    {"AVI", "AVI for Windows (MPEG4 + MP3)", ".avi", "avi", false, "Html\\Avi.htm", 139, 6, 2, 8, 9},
    {"WMV", "WMV for Windows (WMV8 + WMA2)", ".wmv", "asf", false, "Html\\Wmv.htm", 141, 2, 3, 8, 9},
    {"ASF", "ASF for Windows", ".asf", "asf", false, nullptr, 141, 2, 3, 8, 9},
    {"MPEG", "MPEG", ".mpeg", "mpeg", false, "Html\\Mpeg.htm", 146, 1, 2, 8, 9},
    {"MPEG-2", "MPEG-2 for DVD", ".mpeg", "vob", false, "Html\\Mpeg.htm", 146, 1, 2, 8, 9},
    {"MOV", "MOV for Mac (MPEG4 + AAC)", ".mov", "mov", false, nullptr, 140, 1, 2, 8, 9},
    {"3GP", "3GP for Mobile (MPEG4 + AAC)", ".3gp", "3gp", false, nullptr, 357, 1, 1, 5, 9},
    {"RM", "RM for Real Player", ".rm", "rm", false, nullptr, 146, 2, 1, 8, 9},
    {"MP4", "MP4 for iPod/PSP (MPEG4 + AAC)", ".m4v", "mp4", false, nullptr, 142, 1, 2, 8, 9},
    {"MP3", "MP3 (audio only)", ".mp3", "mp3", true, "Html\\Mp3.htm", 144, 0, 1, 0, 0},
    {"AAC", "AAC (audio only)", ".aac", "adts", true, nullptr, 143, 0, 1, 0, 0},
    {"WAV", "WAV (audio only)", ".wav", "wav", true, nullptr, 145, 0, 1, 0, 0},
    {"WMA", "WMA (audio only)", ".wma", "asf", true, "Html\\Wma.htm", 144, 0, 2, 0, 0},
};

// The index into kRows is the format id, so the table must follow catalogue order. FindFormat
// takes a short name, matching "mpeg-2" to id 4 despite the case, or a decimal id such as "12"; an
// id past the end ("13") or an unknown name gives -1.
TEST(Catalogue, EveryFormatInOrderWithItsData) {
  FormatCatalogue catalogue;
  ASSERT_EQ(catalogue.GetFormatCount(), 13);
  for (int id = 0; id < 13; ++id) {
    const Row& r = kRows[id];
    const OutputFormatOptionsPage& f = catalogue.GetFormat(id);
    SCOPED_TRACE(r.shortName);
    EXPECT_STREQ(f.GetShortName(), r.shortName);
    EXPECT_STREQ(f.GetTitle(), r.title);
    EXPECT_STREQ(f.GetExtension(), r.extension);
    EXPECT_STREQ(f.GetContainerName(), r.container);
    EXPECT_EQ(f.IsAudioOnly(), r.audioOnly);
    if (r.help) {
      EXPECT_STREQ(f.GetHelpTopic(), r.help);
    } else {
      EXPECT_EQ(f.GetHelpTopic(), nullptr);
    }
    EXPECT_EQ(f.GetIconId(), r.icon);
    EXPECT_EQ(f.GetVideoCodecs().size(), r.videoCodecs);
    EXPECT_EQ(f.GetAudioCodecs().size(), r.audioCodecs);
    EXPECT_EQ(f.GetFrameSizes().size(), r.sizes);
    EXPECT_EQ(f.GetFrameRates().size(), r.rates);
    EXPECT_TRUE(f.IsValid());
    EXPECT_EQ(catalogue.FindFormat(r.shortName), id);
  }
  EXPECT_EQ(catalogue.FindFormat("mpeg-2"), 4);
  EXPECT_EQ(catalogue.FindFormat("12"), 12);
  EXPECT_EQ(catalogue.FindFormat("13"), -1);
  EXPECT_EQ(catalogue.FindFormat("MKV"), -1);
}

// Equal addresses show that a list is one shared object rather than a copy per page: WMV and ASF
// share both codec lists, while AVI and 3GP share frame rates but not frame sizes, which fits
// their counts of 8 sizes against 5.
TEST(Catalogue, ListsAreBuiltOnceAndShared) {
  AviPage avi;
  WmvPage wmv;
  AsfPage asf;
  _3gpPage threeGp;
  EXPECT_EQ(&avi.GetVideoCodecs(), &avi.GetVideoCodecs());
  EXPECT_EQ(&wmv.GetVideoCodecs(), &asf.GetVideoCodecs());
  EXPECT_EQ(&wmv.GetAudioCodecs(), &asf.GetAudioCodecs());
  EXPECT_EQ(&avi.GetFrameRates(), &threeGp.GetFrameRates());
  EXPECT_NE(&avi.GetFrameSizes(), &threeGp.GetFrameSizes());
  EXPECT_EQ(avi.GetFrameRates()[4].num, 24000);  // 23.976 comes before 24
  EXPECT_EQ(avi.GetFrameRates()[5].num, 24);
}

// FormatChoices fields go in the order videoCodec, frameRate, frameSize, audioCodec, channels,
// quality. A freshly built page is expected to hold these values: for example AVI starts on audio
// codec 1, while WMV and ASF start on video codec 1 and audio codec 1.
TEST(Catalogue, DefaultsIncludingMp4AndThreeGp) {
  struct Expect {
    int id;
    FormatChoices choices;
  } table[] = {
      {0, {0, 0, 0, 1, 0, 100}},  {1, {1, 0, 0, 1, 0, 100}}, {2, {1, 0, 0, 1, 0, 100}},
      {3, {0, 0, 0, 0, 0, 100}},  {5, {0, 0, 0, 1, 0, 100}}, {6, {0, 0, 0, 0, 0, 100}},
      {7, {0, 0, 0, 0, 0, 100}},  {8, {0, 0, 0, 0, 0, 100}}, {12, {0, 0, 0, 1, 0, 100}},
  };
  FormatCatalogue catalogue;
  for (const Expect& e : table) {
    EXPECT_EQ(catalogue.GetFormat(e.id).GetChoices(), e.choices) << e.id;
  }
  ConversionSettings s;
  catalogue.GetFormat(6).GetConversionSettings(s);
  EXPECT_EQ(s.frameWidth, 128);  // 3GP has no "Same as original"
  EXPECT_EQ(s.frameHeight, 96);

  // A freshly built MP4 page has frame size index 0 in the table above, but ResetToDefaults moves
  // it to 2, which yields 640x480; construction and reset therefore do not give the same choices
  // for this format.
  OutputFormatOptionsPage& mp4 = catalogue.GetFormat(8);
  mp4.ResetToDefaults();
  EXPECT_EQ(mp4.GetChoices().frameSizeIndex, 2);
  mp4.GetConversionSettings(s);
  EXPECT_EQ(s.frameWidth, 640);
  EXPECT_EQ(s.frameHeight, 480);
}

// Choices are copied out, edited and written back before the settings are read, because
// GetConversionSettings works from the page's stored choices. Frame rate index 7 becomes
// 30000/1001, channels index 2 becomes 2 channels, and quality 40 passes through unchanged.
TEST(Catalogue, ConversionSettingsOfVideoAndAudioFormats) {
  FormatCatalogue catalogue;
  ConversionSettings avi;
  FormatChoices c = catalogue.GetFormat(0).GetChoices();
  c.frameRateIndex = 7;
  c.channelsIndex = 2;
  c.quality = 40;
  catalogue.GetFormat(0).SetChoices(c);
  catalogue.GetFormat(0).GetConversionSettings(avi);
  EXPECT_STREQ(avi.containerName, "avi");
  EXPECT_STREQ(avi.videoCodecName, "msmpeg4");
  EXPECT_STREQ(avi.videoCodecTag, "MP43");
  EXPECT_EQ(avi.frameRateNum, 30000);
  EXPECT_EQ(avi.frameRateDen, 1001);
  EXPECT_STREQ(avi.audioCodecName, "libmp3lame");
  EXPECT_EQ(avi.audioCodecTag, nullptr);
  EXPECT_EQ(avi.channels, 2);
  EXPECT_EQ(avi.quality, 40);
  EXPECT_FALSE(avi.audioOnly);

  // For the audio-only WAV page the video name, frame rate and width stay null or zero, and the
  // sample rate stays 0.
  ConversionSettings wav;
  catalogue.GetFormat(11).GetConversionSettings(wav);
  EXPECT_TRUE(wav.audioOnly);
  EXPECT_EQ(wav.videoCodecName, nullptr);
  EXPECT_EQ(wav.frameRateNum, 0);
  EXPECT_EQ(wav.frameWidth, 0);
  EXPECT_STREQ(wav.audioCodecName, "adpcm_ima_wav");
  EXPECT_EQ(wav.sampleRate, 0);
  EXPECT_FALSE(wav.noAudio);
}

// Limits follow the list counts in kRows: AVI has 6 video codecs, 9 rates and 8 sizes, so indices
// 5, 8 and 7 pass, while 6, 9 and 8 fail, as do -1 and channels 3. Quality 500 still passes, so
// quality is not range-checked. MP3 accepts 99 for every video index, so audio-only pages skip
// those checks. WMA's audio index 2 fails because it has only 2 codecs.
TEST(Catalogue, ValidityOfChoices) {
  struct Case {
    int id;
    FormatChoices choices;
    bool valid;
  } cases[] = {
      {0, {5, 8, 7, 1, 2, 100}, true},   {0, {6, 0, 0, 1, 0, 100}, false},
      {0, {0, 9, 0, 1, 0, 100}, false},  {0, {0, 0, 8, 1, 0, 100}, false},
      {0, {0, 0, 0, 2, 0, 100}, false},  {0, {0, 0, 0, 0, 3, 100}, false},
      {0, {0, 0, 0, 0, -1, 100}, false}, {0, {-1, 0, 0, 0, 0, 100}, false},
      {0, {0, 0, 0, 0, 0, 500}, true},   {6, {0, 0, 5, 0, 0, 100}, false},
      {9, {99, 99, 99, 0, 0, 100}, true}, {12, {0, 0, 0, 2, 0, 100}, false},
  };
  FormatCatalogue catalogue;
  for (const Case& c : cases) {
    catalogue.GetFormat(c.id).SetChoices(c.choices);
    EXPECT_EQ(catalogue.GetFormat(c.id).IsValid(), c.valid)
        << c.id << " " << c.choices.videoCodecIndex << "," << c.choices.frameRateIndex << ","
        << c.choices.frameSizeIndex << "," << c.choices.audioCodecIndex << ","
        << c.choices.channelsIndex;
  }
}

}  // namespace
