/*
 * Builds and tears down the advanced settings window each time it is shown. OnInitDialog first
 * removes what an earlier showing left, then creates the labels, the buttons, the tab strip and
 * one options panel per catalogue format. done() removes them again however the window ends. The
 * panels load the current choices when they are made, and only accept() writes them back, through
 * DoDataExchange(true), before closing; Cancel or a close skips that, so the catalogue keeps its
 * values. Help comes from the button or F1 and finds its topic through the selected tab's panel.
 */
#include "app/adv_settings_dialog.h"

#include <QKeyEvent>
#include <QMessageBox>

#include "app/format_options_panel.h"
#include "app/help.h"
#include "skin/buttons.h"
#include "skin/labels.h"
#include "skin/tab_list.h"

namespace {

// 312 x 263 dialog units of an 8-point dialog font.
constexpr int kWidth = 468;
constexpr int kHeight = 427;

// Turns edge coordinates into a QRect; e.g. (20, 20, 200, 50) gives a 180 x 30 rectangle at (20,
// 20).
QRect Ltrb(int left, int top, int right, int bottom) {
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace

CAdvSettingsDialog::CAdvSettingsDialog(QWidget* parent)
    : CNiceDialog(parent), helpFolder_(DefaultHelpFolder()) {
  setWindowTitle(QStringLiteral("Advanced Settings"));
  setFixedSize(kWidth, kHeight);
}

CAdvSettingsDialog::~CAdvSettingsDialog() { TakeDownControls(); }

// Builds the controls before exec() starts the modal loop; done() takes them down again, so every
// call starts from fresh panels that read the current choices.
int CAdvSettingsDialog::DoModal() {
  OnInitDialog();
  return exec();
}

void CAdvSettingsDialog::OpenWindow() {
  OnInitDialog();
  show();
}

void CAdvSettingsDialog::OnInitDialog() {
  TakeDownControls();  // what a previous showing left behind
  title_ = new CNiceLabel(QStringLiteral("Advanced Settings"), this);
  title_->setGeometry(Ltrb(20, 20, 200, 50));
  title_->SetSize(12);
  title_->SetTextColor(QColor(145, 227, 255));
  credit_ = new CNiceLabel(QStringLiteral("Using FFmpeg"), this);
  credit_->setGeometry(Ltrb(60, 380, 300, 420));
  credit_->SetSize(10);
  credit_->SetTextColor(QColor(191, 211, 64));
  help_ = new CNiceButton(this);
  help_->setObjectName(QStringLiteral("help"));
  help_->SetImages(231, 265, 267);
  help_->setGeometry(Ltrb(15, 370, 54, 408));
  connect(help_, &QAbstractButton::clicked, this, &CAdvSettingsDialog::OnHelp);
  ok_ = new CNiceButton(QStringLiteral("OK"), this);
  ok_->setGeometry(Ltrb(300, 380, 375, 405));
  connect(ok_, &QAbstractButton::clicked, this, &CAdvSettingsDialog::accept);
  cancel_ = new CNiceButton(QStringLiteral("Cancel"), this);
  cancel_->setGeometry(Ltrb(380, 380, 455, 405));
  connect(cancel_, &QAbstractButton::clicked, this, &CAdvSettingsDialog::reject);
  tabs_ = new CNiceTab(this);
  tabs_->setGeometry(Ltrb(20, 50, 450, 88));
  // One panel per format in catalogue order, so panels_[i] and tab i both stand for format i;
  // OnHelp relies on this when it indexes panels_ by the tab strip's selection.
  for (int i = 0; i < GetFormatCount(); ++i) {
    auto* panel = new CFormatOptionsPanel(GetFormat(i), this);
    panel->hide();  // the tab strip shows the current one
    panels_.push_back(panel);
    tabs_->AddTab(QString::fromUtf8(GetFormat(i).GetShortName()), panel);
  }
  tabs_->SelectTab(initialTab_);
  tabs_->EnsureLayout();
  SetSystemMenuLimit(kSystemMenuLimit);
  // Widgets created after their parent is visible stay hidden until show() is called, so each
  // control is shown explicitly; this covers OpenWindow as well as the modal path.
  for (QWidget* child : {static_cast<QWidget*>(title_), static_cast<QWidget*>(credit_),
                         static_cast<QWidget*>(help_), static_cast<QWidget*>(ok_),
                         static_cast<QWidget*>(cancel_), static_cast<QWidget*>(tabs_)}) {
    child->show();
  }
  ok_->setFocus();
}

void CAdvSettingsDialog::TakeDownControls() {
  // Skips fields that are already nullptr, so a first showing, or a second call from the
  // destructor after done(), deletes nothing twice.
  std::vector<QWidget*> controls = {title_, credit_, help_, ok_, cancel_, tabs_};
  controls.insert(controls.end(), panels_.begin(), panels_.end());
  for (QWidget* control : controls) {
    if (control == nullptr) continue;
    control->hide();
    control->deleteLater();  // a button may be the sender of the signal that closes the window
  }
  // Cleared pointers make the accessors return nullptr and make OnHelp return early while the
  // window is closed.
  title_ = credit_ = nullptr;
  help_ = ok_ = cancel_ = nullptr;
  tabs_ = nullptr;
  panels_.clear();
}

void CAdvSettingsDialog::DoDataExchange(bool saveAndValidate) {
  for (CFormatOptionsPanel* panel : panels_) panel->DoDataExchange(saveAndValidate);
}

// Saves every panel into its format's choices before closing; reject() is not overridden, so
// Cancel leaves the choices as they were.
void CAdvSettingsDialog::accept() {
  DoDataExchange(true);
  CNiceDialog::accept();
}

// OK, Cancel and a close all end here, so the controls are taken down however the window ends.
void CAdvSettingsDialog::done(int result) {
  CNiceDialog::done(result);
  TakeDownControls();
}

void CAdvSettingsDialog::OnHelp() {
  // Returns without a message when the window has no controls or no valid tab is selected.
  if (tabs_ == nullptr) return;
  const int current = tabs_->GetCurSel();
  if (current < 0 || current >= static_cast<int>(panels_.size())) return;
  const char* topic = panels_[current]->Format().GetHelpTopic();
  if (!OpenHelpPage(helpFolder_, topic)) {
    QMessageBox::warning(this, windowTitle(), QStringLiteral("Failed to launch help."));
  }
}

void CAdvSettingsDialog::keyPressEvent(QKeyEvent* event) {
  // F1 is consumed here so the base class never sees it; every other key goes on to CNiceDialog.
  if (event->key() == Qt::Key_F1) {
    OnHelp();
    event->accept();
    return;
  }
  CNiceDialog::keyPressEvent(event);
}
