// The skinned look of the main window: a fixed 774 x 652 borderless window with cut corners, a
// painted background, and every control created in code at its place. The behaviour lives in the
// class derived from it. Interface thread only.
#pragma once

#include <map>

#include "skin/buttons.h"
#include "skin/combo_box.h"
#include "skin/dialogs.h"
#include "skin/labels.h"
#include "skin/progress_slider.h"
#include "skin/tab_list.h"

class VideoPlayer;

// The seek bar under the preview: releasing the mouse over it seeks the bound player.
class PreviewSlider : public CNiceSlider {
  Q_OBJECT

 public:
  explicit PreviewSlider(QWidget* parent = nullptr) : CNiceSlider(parent) {}
  void SetPlayer(VideoPlayer* player) { player_ = player; }
  VideoPlayer* Player() const { return player_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  VideoPlayer* player_ = nullptr;  // not owned
};

class CNiceVelmoraDlg : public CDialogWithBackground {
  Q_OBJECT

 public:
  static constexpr int kWidth = 774;
  static constexpr int kHeight = 652;
  // Command identifiers of the controls that report clicks.
  enum Command {
    kCloseId = 2,
    kHelpId = 9,
    kInputListId = 149,
    kAddFileId = 150,
    kConvertId = 152,
    kOutputFolderId = 153,
    kAdvancedId = 161,
    kFormatSelectorId = 163,
    kAddLinkId = 174,
    kAddWatchedId = 177,
    kStopId = 352,
    kPlayId = 353,
    kMinimizeId = 359,
  };

  explicit CNiceVelmoraDlg(QWidget* parent = nullptr);
  ~CNiceVelmoraDlg() override;

  // The shape of the window: its rectangle with each corner cut along a 22 x 22 ellipse.
  static QRegion WindowRegion();
  // The control with a command identifier, or nullptr.
  QWidget* Control(int id) const;

  CCustomComboBox* FormatSelector() const { return formatSelector_; }
  CNiceListBox* InputList() const { return inputList_; }
  VideoPlayer* Player() const { return player_; }
  CNiceLabel* OutputFolderLabel() const { return outputFolderLabel_; }
  CNiceSlider* QualitySlider() const { return qualitySlider_; }
  CNiceLabel* StatusLabel() const { return statusLabel_; }
  CNiceProgress* Progress() const { return progress_; }
  CProgressButton* ConvertButton() const { return convertButton_; }
  CNiceLabel* DurationLabel() const { return durationLabel_; }
  CNiceLabel* BitRateLabel() const { return bitRateLabel_; }
  CNiceLabel* SizeLabel() const { return sizeLabel_; }
  PreviewSlider* PreviewSeekBar() const { return previewSlider_; }

 signals:
  // A control reported a click (the window's command); minimize is handled here.
  void command(int id);

 protected:
  // Builds the layout; called once from the derived window's own set-up.
  void OnInitDialog();

 private:
  CNiceImage* Image(int id, QWidget* parent, QRect ltrb);
  CNiceLabel* Label(const QString& text, QWidget* parent, QRect ltrb);
  CNiceButton* Button(int id, const QString& text, QWidget* parent, QRect ltrb);
  void BuildInputPanel();
  void BuildFormatPanel();
  void BuildQualityPanel();
  void BuildOutputPanel();
  void BuildBottomRow();
  void BuildTitleButtons();
  void BuildPreview();

  std::map<int, QWidget*> controls_;
  CCustomComboBox* formatSelector_ = nullptr;
  CNiceListBox* inputList_ = nullptr;
  VideoPlayer* player_ = nullptr;
  CNiceLabel* outputFolderLabel_ = nullptr;
  CNiceSlider* qualitySlider_ = nullptr;
  CNiceLabel* statusLabel_ = nullptr;
  CNiceProgress* progress_ = nullptr;
  CProgressButton* convertButton_ = nullptr;
  CNiceLabel* durationLabel_ = nullptr;
  CNiceLabel* bitRateLabel_ = nullptr;
  CNiceLabel* sizeLabel_ = nullptr;
  PreviewSlider* previewSlider_ = nullptr;
};
