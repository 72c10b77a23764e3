// One format's options panel: a light-grey card with a "Video Settings" and an "Audio Settings"
// column of choosers filled from the format's lists. It shows the format's choices when it is
// made and writes the choosers back only through DoDataExchange(true), which the advanced
// settings dialog runs on OK. Audio-only formats get the audio column only.
// Interface thread only.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class CCustomComboBox;
class CNiceLabel;
class OutputFormatOptionsPage;
struct FrameRate;
struct FrameSize;

// Chooser texts: "Same as original", "23.98 fps", "320 x 240".
QString FrameRateText(const FrameRate& rate);
QString FrameSizeText(const FrameSize& size);

class CFormatOptionsPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCornerRadius = 18;

  // Creates the controls, fills the choosers and shows the format's current choices. The format
  // must outlive the panel.
  CFormatOptionsPanel(OutputFormatOptionsPage& format, QWidget* parent);

  OutputFormatOptionsPage& Format() const { return format_; }
  // false: choices to the choosers; true: the choosers' selections into the choices.
  void DoDataExchange(bool saveAndValidate);

  // The choosers; the video ones are nullptr on an audio-only panel.
  CCustomComboBox* VideoCodecChooser() const { return videoCodec_; }
  CCustomComboBox* FrameRateChooser() const { return frameRate_; }
  CCustomComboBox* FrameSizeChooser() const { return frameSize_; }
  CCustomComboBox* AudioCodecChooser() const { return audioCodec_; }
  CCustomComboBox* ChannelsChooser() const { return channels_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CNiceLabel* AddLabel(const QString& text, const QRect& rect, bool heading);
  CCustomComboBox* AddChooser(const QRect& rect);
  void FillChoosers();
  void DrawBackground();

  OutputFormatOptionsPage& format_;
  CCustomComboBox* videoCodec_ = nullptr;
  CCustomComboBox* frameRate_ = nullptr;
  CCustomComboBox* frameSize_ = nullptr;
  CCustomComboBox* audioCodec_ = nullptr;
  CCustomComboBox* channels_ = nullptr;
  QPixmap background_;
};
