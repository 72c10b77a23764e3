/*
 * Builds one format's options panel. The constructor places labels and choosers in a video column
 * (left out for audio-only formats) and an audio column, fills each chooser from the format's
 * lists, then loads the stored choices into them. DoDataExchange moves selection indices between
 * the choosers and a copy of the format's FormatChoices, and it writes the copy back only when
 * saving. The background is a rounded card cached in a pixmap and redrawn only when the size
 * changes.
 */
#include "app/format_options_panel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "formats/output_format.h"
#include "skin/combo_box.h"
#include "skin/labels.h"
#include "skin/skin_bitmap.h"

namespace {

const QColor kChooserBackground(232, 232, 232);
const QColor kPanelFill(233, 233, 233);

// Rectangles are given as left, top, right, bottom.
QRect Ltrb(int left, int top, int right, int bottom) {
  // E.g. (10, 75, 200, 99) becomes a 190 x 24 chooser at (10, 75).
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace

QString FrameRateText(const FrameRate& rate) {
  // A zero numerator or denominator gives the "Same as original" text and also avoids dividing by
  // zero; otherwise two decimals, e.g. 24000/1001 gives "23.98 fps".
  if (rate.num == 0 || rate.den == 0) return QStringLiteral("Same as original");
  return QString::number(static_cast<double>(rate.num) / rate.den, 'f', 2) +
         QStringLiteral(" fps");
}

QString FrameSizeText(const FrameSize& size) {
  // Only the width is tested: a zero width reads "Same as original" whatever the height; e.g. 320,
  // 240 gives "320 x 240".
  if (size.width == 0) return QStringLiteral("Same as original");
  return QStringLiteral("%1 x %2").arg(size.width).arg(size.height);
}

CFormatOptionsPanel::CFormatOptionsPanel(OutputFormatOptionsPage& format, QWidget* parent)
    : QWidget(parent), format_(format) {
  // Tells Qt the panel paints every pixel itself, so the area is not cleared first; paintEvent's
  // full-size pixmap covers it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Audio-only formats leave the three video chooser pointers nullptr, and FillChoosers and
  // DoDataExchange test for that.
  if (!format_.IsAudioOnly()) {
    AddLabel(QStringLiteral("Video Settings"), Ltrb(10, 10, 200, 30), true);
    AddLabel(QStringLiteral("Video Codec"), Ltrb(10, 50, 200, 70), false);
    videoCodec_ = AddChooser(Ltrb(10, 75, 200, 99));
    AddLabel(QStringLiteral("Frame Rate"), Ltrb(10, 100, 200, 120), false);
    frameRate_ = AddChooser(Ltrb(10, 125, 200, 149));
    AddLabel(QStringLiteral("Frame Size"), Ltrb(10, 150, 200, 170), false);
    frameSize_ = AddChooser(Ltrb(10, 175, 200, 199));
  }
  AddLabel(QStringLiteral("Audio Settings"), Ltrb(210, 10, 400, 30), true);
  // 30 pixels high: it reaches under the top of its chooser, which is created after it.
  AddLabel(QStringLiteral("Audio Codec"), Ltrb(210, 50, 400, 80), false);
  audioCodec_ = AddChooser(Ltrb(210, 75, 400, 99));
  AddLabel(QStringLiteral("Audio Channels"), Ltrb(210, 100, 400, 120), false);
  channels_ = AddChooser(Ltrb(210, 125, 400, 149));
  // The choosers must be filled before DoDataExchange(false) selects indices in them.
  FillChoosers();
  DoDataExchange(false);
}

CNiceLabel* CFormatOptionsPanel::AddLabel(const QString& text, const QRect& rect, bool heading) {
  auto* label = new CNiceLabel(text, this);
  label->setGeometry(rect);
  label->SetFaceName(QStringLiteral("Verdana"));
  label->SetSize(heading ? 12 : 10);
  label->SetTextColor(Qt::black);
  if (heading) label->SetStyle(1);
  return label;
}

CCustomComboBox* CFormatOptionsPanel::AddChooser(const QRect& rect) {
  auto* chooser = new CCustomComboBox(this);
  chooser->setGeometry(rect);
  chooser->Init(kChooserBackground);
  return chooser;
}

void CFormatOptionsPanel::FillChoosers() {
  // frameRate_ and frameSize_ are created together with videoCodec_, so this one test covers all
  // three. Each list is emptied first so refilling never duplicates items.
  if (videoCodec_ != nullptr) {
    videoCodec_->RemoveAll();
    for (const CodecChoice& codec : format_.GetVideoCodecs()) {
      videoCodec_->AddItem(QString::fromUtf8(codec.displayName), 0);
    }
    frameRate_->RemoveAll();
    for (const FrameRate& rate : format_.GetFrameRates()) frameRate_->AddItem(FrameRateText(rate), 0);
    frameSize_->RemoveAll();
    for (const FrameSize& size : format_.GetFrameSizes()) frameSize_->AddItem(FrameSizeText(size), 0);
  }
  audioCodec_->RemoveAll();
  for (const CodecChoice& codec : format_.GetAudioCodecs()) {
    audioCodec_->AddItem(QString::fromUtf8(codec.displayName), 0);
  }
  channels_->RemoveAll();
  // The same channel list is used for every format.
  for (const char* text : kChannelChoices) channels_->AddItem(QString::fromUtf8(text), 0);
}

void CFormatOptionsPanel::DoDataExchange(bool saveAndValidate) {
  // Works on a copy of the format's choices. When saving, the whole copy is written back once, so
  // the video indices of an audio-only panel keep their stored values.
  FormatChoices choices = format_.GetChoices();
  struct Pair {
    CCustomComboBox* chooser;
    int32_t* index;
  };
  const Pair pairs[] = {{videoCodec_, &choices.videoCodecIndex},
                        {frameRate_, &choices.frameRateIndex},
                        {frameSize_, &choices.frameSizeIndex},
                        {audioCodec_, &choices.audioCodecIndex},
                        {channels_, &choices.channelsIndex}};
  for (const Pair& pair : pairs) {
    if (pair.chooser == nullptr) continue;
    if (saveAndValidate) {
      *pair.index = pair.chooser->GetCurSel();
    } else {
      pair.chooser->SetCurSel(*pair.index);
    }
  }
  if (saveAndValidate) format_.SetChoices(choices);
}

void CFormatOptionsPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  background_ = QPixmap();  // the card follows the panel's size
}

void CFormatOptionsPanel::DrawBackground() {
  background_ = QPixmap(size());
  QPainter painter(&background_);
  // The skin background fills the corners that lie outside the rounded card.
  painter.fillRect(rect(), SkinBackgroundBrush());
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  painter.fillPath(card, kPanelFill);
}

void CFormatOptionsPanel::paintEvent(QPaintEvent* event) {
  // Redrawn lazily: after resizeEvent clears the pixmap, or whenever its size differs from the
  // widget's.
  if (background_.isNull() || background_.size() != size()) DrawBackground();
  QPainter painter(this);
  // Copies only the rectangle that needs repainting from the cache.
  painter.drawPixmap(event->rect(), background_, event->rect());
}
