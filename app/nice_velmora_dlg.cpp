/*
 * Builds the skinned main window's fixed layout in code. OnInitDialog sizes and masks the window,
 * then each Build step creates panels as image widgets and places the labels, buttons, sliders,
 * the input list, the format selector and the preview player in them by absolute rectangles.
 * Controls with a command identifier are recorded in controls_ for Control, and their clicks are
 * forwarded through the command signal. Minimize is answered here; the other commands are left to
 * the derived window. The preview player and its seek bar point at each other, and the destructor
 * unbinds them.
 */
#include "app/nice_velmora_dlg.h"

#include <QMouseEvent>
#include <QPainterPath>

#include "app/video_player.h"
#include "skin/skin_palette.h"

namespace {

// Converts edge coordinates to QRect's position and size. Ltrb(20, 10, 84, 74) gives QRect(20, 10,
// 64, 64), which covers x 20..83, so the right and bottom edges are exclusive.
QRect Ltrb(int left, int top, int right, int bottom) {
  return QRect(left, top, right - left, bottom - top);
}

const QColor kFactsText(0xff, 0xff, 0xff);
const QColor kFolderText(0, 0, 0);
const QColor kStatusText(0x7f, 0x7f, 0x7f);
const QColor kSelectorBackground(0xf4, 0xf6, 0xfa);

}  // namespace

void PreviewSlider::mouseReleaseEvent(QMouseEvent* event) {
  CNiceSlider::mouseReleaseEvent(event);
  // Seeks only on a left-button release and only when a player is bound, using the position after
  // the base class has handled the release.
  if (event->button() == Qt::LeftButton && player_ != nullptr) player_->SeekTo(GetPos());
}

CNiceVelmoraDlg::CNiceVelmoraDlg(QWidget* parent) : CDialogWithBackground(parent) {
  setWindowTitle(QStringLiteral("Select videos for conversion?"));
}

CNiceVelmoraDlg::~CNiceVelmoraDlg() {
  // The player ends its decoding thread before the slider it reports to goes away.
  if (player_ != nullptr) player_->SetSlider(nullptr);
}

QRegion CNiceVelmoraDlg::WindowRegion() {
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 11, 11);
  // toFillPolygon flattens the rounded corners into a polygon, and QRegion builds the mask from
  // that polygon's integer points.
  return QRegion(path.toFillPolygon().toPolygon());
}

QWidget* CNiceVelmoraDlg::Control(int id) const {
  auto found = controls_.find(id);
  // Only ids registered by Button, or by hand in the Build steps, are found. Ids passed to Image
  // are never recorded, so they return nullptr.
  return found == controls_.end() ? nullptr : found->second;
}

CNiceImage* CNiceVelmoraDlg::Image(int id, QWidget* parent, QRect ltrb) {
  // Images get the object name "image<id>" but report no clicks; the parent widget owns them.
  auto* image = new CNiceImage(id, parent);
  image->setObjectName(QStringLiteral("image%1").arg(id));
  image->setGeometry(ltrb);
  return image;
}

CNiceLabel* CNiceVelmoraDlg::Label(const QString& text, QWidget* parent, QRect ltrb) {
  // Labels get no object name here; callers that need to find one set it themselves.
  auto* label = new CNiceLabel(text, parent);
  label->setGeometry(ltrb);
  return label;
}

CNiceButton* CNiceVelmoraDlg::Button(int id, const QString& text, QWidget* parent, QRect ltrb) {
  auto* button = new CNiceButton(text, parent);
  button->setObjectName(QStringLiteral("button%1").arg(id));
  // The height is always CNiceButton::kHeight, whatever the rectangle says. Ltrb(20, 120, 90, 150)
  // asks for 30 pixels but gets kHeight.
  button->setGeometry(ltrb.x(), ltrb.y(), ltrb.width(), CNiceButton::kHeight);
  // A second button with the same id would replace the first in controls_, though both would still
  // emit that id.
  controls_[id] = button;
  connect(button, &QAbstractButton::clicked, this, [this, id] { emit command(id); });
  return button;
}

void CNiceVelmoraDlg::OnInitDialog() {
  // Size and mask come first, so the mask matches the fixed size. Rectangles given to child
  // widgets are relative to their parent panel, not to the window.
  setFixedSize(kWidth, kHeight);
  SetBackgroundImage(234);
  setMask(WindowRegion());
  Image(235, this, Ltrb(20, 10, 84, 74));
  Image(236, this, Ltrb(84, 25, 384, 73));
  BuildInputPanel();
  BuildFormatPanel();
  BuildQualityPanel();
  BuildOutputPanel();
  BuildBottomRow();
  // The convert button is a CProgressButton, so it is built by hand rather than through Button. It
  // keeps its full 160 x 160 rectangle instead of the fixed button height.
  convertButton_ = new CProgressButton(this);
  convertButton_->setObjectName(QStringLiteral("button%1").arg(kConvertId));
  convertButton_->setGeometry(Ltrb(550, 280, 710, 440));
  controls_[kConvertId] = convertButton_;
  connect(convertButton_, &QAbstractButton::clicked, this, [this] { emit command(kConvertId); });
  BuildTitleButtons();
  BuildPreview();
}

void CNiceVelmoraDlg::BuildInputPanel() {
  CNiceImage* panel = Image(237, this, Ltrb(20, 90, 513, 257));
  Image(238, panel, Ltrb(15, 12, 466, 27));
  // The facts box sits at (340, 40) inside a panel placed at (20, 90), so it lands at (360, 130)
  // in the window.
  CNiceImage* facts = Image(239, panel, Ltrb(340, 40, 480, 108));
  durationLabel_ = Label(QStringLiteral("Duration: n/a"), facts, Ltrb(5, 20, 140, 40));
  bitRateLabel_ = Label(QStringLiteral("Bit Rate: n/a"), facts, Ltrb(5, 40, 140, 60));
  for (CNiceLabel* label : {durationLabel_, bitRateLabel_}) {
    label->SetTextColor(kFactsText);
    label->SetFaceName(QStringLiteral("Arial"));
    label->SetSize(8);
  }
  durationLabel_->setObjectName(QStringLiteral("durationLabel"));
  bitRateLabel_->setObjectName(QStringLiteral("bitRateLabel"));
  Button(kAddFileId, QStringLiteral("Add File"), panel, Ltrb(20, 120, 90, 150));
  Button(kAddLinkId, QStringLiteral("Add YouTube Link"), panel, Ltrb(90, 120, 220, 150));
  Button(kAddWatchedId, QStringLiteral("Add Watched Video"), panel, Ltrb(220, 120, 350, 150));
  CNiceImage* frame = Image(241, panel, Ltrb(20, 40, 330, 108));
  inputList_ = new CNiceListBox(frame);
  inputList_->setObjectName(QStringLiteral("inputList"));
  inputList_->setGeometry(Ltrb(4, 4, 306, 62));
  controls_[kInputListId] = inputList_;
}

void CNiceVelmoraDlg::BuildFormatPanel() {
  CNiceImage* panel = Image(247, this, Ltrb(20, 260, 513, 342));
  Image(248, panel, Ltrb(15, 12, 380, 27));
  formatSelector_ = new CCustomComboBox(panel);
  formatSelector_->setObjectName(QStringLiteral("formatSelector"));
  formatSelector_->setGeometry(Ltrb(15, 38, 280, 62));
  formatSelector_->Init(kSelectorBackground);
  controls_[kFormatSelectorId] = formatSelector_;
  // A new format choice emits command(kFormatSelectorId), so it reaches the same handler as button
  // clicks.
  connect(formatSelector_, &CCustomComboBox::selectionChanged, this,
          [this] { emit command(kFormatSelectorId); });
  CNiceButton* advanced =
      Button(kAdvancedId, QStringLiteral("Advanced Settings"), panel, Ltrb(290, 38, 431, 63));
  advanced->SetImages(279, 281, 280);
}

void CNiceVelmoraDlg::BuildQualityPanel() {
  CNiceImage* panel = Image(254, this, Ltrb(20, 345, 513, 446));
  Image(255, panel, Ltrb(15, 12, 264, 27));
  CNiceImage* sizeBox = Image(256, panel, Ltrb(340, 40, 480, 87));
  sizeLabel_ = Label(QStringLiteral("File Size: n/a"), sizeBox, Ltrb(5, 20, 140, 36));
  sizeLabel_->setObjectName(QStringLiteral("sizeLabel"));
  sizeLabel_->SetTextColor(kFactsText);
  sizeLabel_->SetFaceName(QStringLiteral("Arial"));
  sizeLabel_->SetSize(8);
  // The quality slider reports no command; readers poll it through QualitySlider().
  qualitySlider_ = new CNiceSlider(panel);
  qualitySlider_->setObjectName(QStringLiteral("qualitySlider"));
  qualitySlider_->setGeometry(Ltrb(15, 38, 317, 91));
  qualitySlider_->SetBackgroundImage(257);
  qualitySlider_->SetFilledTrackImage(258);
  qualitySlider_->SetEmptyTrackImage(259);
  qualitySlider_->SetThumbImages(260, 261);
}

void CNiceVelmoraDlg::BuildOutputPanel() {
  CNiceImage* panel = Image(262, this, Ltrb(20, 451, 513, 535));
  Image(263, panel, Ltrb(15, 12, 334, 27));
  Image(264, panel, Ltrb(15, 30, 34, 55));
  outputFolderLabel_ = Label(QStringLiteral("(no folder chosen)"), panel, Ltrb(40, 40, 320, 60));
  outputFolderLabel_->setObjectName(QStringLiteral("outputFolderLabel"));
  outputFolderLabel_->SetTextColor(kFolderText);
  outputFolderLabel_->SetSize(8);
  CNiceButton* browse =
      Button(kOutputFolderId, QStringLiteral("Change Folder"), panel, Ltrb(330, 36, 471, 61));
  browse->SetImages(354, 356, 355);
}

void CNiceVelmoraDlg::BuildBottomRow() {
  Button(kHelpId, QString(), this, Ltrb(15, 540, 54, 578))->SetImages(231, 265, 267);
  progress_ = new CNiceProgress(this);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setGeometry(Ltrb(60, 550, 750, 570));
  progress_->SetPos(0);
  CNiceImage* statusPanel = Image(272, this, Ltrb(520, 462, 750, 534));
  statusLabel_ = Label(QStringLiteral("Ready"), statusPanel, Ltrb(5, 5, 220, 62));
  statusLabel_->setObjectName(QStringLiteral("statusLabel"));
  statusLabel_->SetTextColor(kStatusText);
}

void CNiceVelmoraDlg::BuildTitleButtons() {
  Button(kMinimizeId, QString(), this, Ltrb(680, 0, 727, 23))->SetImages(276, 278, 277);
  Button(kCloseId, QString(), this, Ltrb(727, 0, 783, 23))->SetImages(273, 275, 274);
  // Minimize is handled by listening to the window's own command signal; every other id, close
  // included, is left to the derived window.
  connect(this, &CNiceVelmoraDlg::command, this, [this](int id) {
    if (id == kMinimizeId) showMinimized();
  });
}

void CNiceVelmoraDlg::BuildPreview() {
  player_ = new VideoPlayer(this);
  player_->setObjectName(QStringLiteral("previewPlayer"));
  player_->setGeometry(Ltrb(530, 95, 742, 215));
  previewSlider_ = new PreviewSlider(this);
  previewSlider_->setObjectName(QStringLiteral("previewSlider"));
  previewSlider_->setGeometry(Ltrb(530, 221, 742, 241));
  previewSlider_->SetFilledTrackImage(286);
  previewSlider_->SetEmptyTrackImage(287);
  previewSlider_->SetThumbImages(288, 289);
  previewSlider_->SetBackgroundImage(290);
  // The seek thumb starts hidden.
  previewSlider_->SetThumbVisible(false);
  // The player is given the slider it reports to, and the slider is given the player it seeks.
  player_->SetSlider(previewSlider_);
  previewSlider_->SetPlayer(player_);
  Button(kStopId, QString(), this, Ltrb(647, 243, 676, 262))->SetImages(291, 292, 291);
  Button(kPlayId, QString(), this, Ltrb(596, 243, 625, 262))->SetImages(294, 295, 294);
}
