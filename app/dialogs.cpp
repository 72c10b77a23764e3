/*
 * Builds the program's small dialogs with fixed pixel layouts. The success dialog is filled
 * lazily: the caller sets outputs, statusText and trayIconShown, and the first showEvent copies
 * them into the label and list. Its buttons map the selected row back to the full path in outputs
 * and pass it to the desktop helpers, which report failure later through a message box. The Flash
 * notice sizes itself to its text, and the About box shows the version and a link.
 */
#include "app/dialogs.h"

#include <filesystem>

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "app/desktop_open.h"
#include "app/gui_prompter.h"
#include "app/product_version.h"
#include "app/qt_text.h"
#include "diag/log.h"
#include "skin/buttons.h"
#include "skin/labels.h"
#include "skin/skin_bitmap.h"

namespace {

constexpr int kLogoImage = 235;
constexpr int kMaxNameUnits = 259;

// Shows only the file name without folder or extension, cut to 259 UTF-16 units; e.g.
// "/out/clip.final.mp4" shows as "clip.final".
QString OutputLine(const std::string& path) {
  QString name = FromFileName(std::filesystem::path(path).stem().string());
  return name.left(kMaxNameUnits);
}

}  // namespace

QIcon AppIcon() {
  // Gives an empty icon when the skin image is not available.
  const QImage* logo = SkinImage(kLogoImage);
  return logo != nullptr ? QIcon(QPixmap::fromImage(*logo)) : QIcon();
}

CSuccessDlg::CSuccessDlg(QWidget* parent) : CNiceDialog(parent) {
  setWindowTitle(QStringLiteral("Velmora"));
  setWindowIcon(AppIcon());
  setFixedSize(408, 146);
  status_ = new CNiceLabel(this);
  status_->setObjectName(QStringLiteral("statusText"));
  status_->setGeometry(10, 11, 387, 20);
  status_->SetSize(10);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("outputList"));
  list_->setGeometry(10, 33, 387, 68);
  // Sorting stays off so that row i keeps matching outputs[i], which SelectedOutput relies on.
  list_->setSortingEnabled(false);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  play_ = new CNiceButton(QStringLiteral("Play Video"), this);
  play_->setGeometry(10, 109, 120, CNiceButton::kHeight);
  openFolder_ = new CNiceButton(QStringLiteral("Open Folder"), this);
  openFolder_->setGeometry(144, 109, 120, CNiceButton::kHeight);
  close_ = new CNiceButton(QStringLiteral("Close"), this);
  close_->setGeometry(277, 109, 120, CNiceButton::kHeight);
  connect(play_, &QAbstractButton::clicked, this, &CSuccessDlg::PlaySelected);
  connect(openFolder_, &QAbstractButton::clicked, this, &CSuccessDlg::OpenSelectedFolder);
  connect(close_, &QAbstractButton::clicked, this, &QDialog::accept);
  connect(list_, &QListWidget::itemDoubleClicked, this, &CSuccessDlg::PlaySelected);
}

void CSuccessDlg::InitDialog() {
  // Guarded so that a dialog hidden and shown again keeps its list and current row instead of
  // being refilled.
  if (initialized_) return;
  initialized_ = true;
  status_->setText(statusText);
  list_->clear();
  for (const std::string& output : outputs) {
    auto* item = new QListWidgetItem(OutputLine(output), list_);
    // The tooltip carries the full path that the line itself leaves out.
    item->setToolTip(FromFileName(output));
  }
  // The first row is preselected so both buttons work without a click; with no outputs there is
  // nothing to act on, so they are disabled.
  if (list_->count() > 0) {
    list_->setCurrentRow(0);
  } else {
    play_->setEnabled(false);
    openFolder_->setEnabled(false);
  }
}

void CSuccessDlg::showEvent(QShowEvent* event) {
  InitDialog();
  CNiceDialog::showEvent(event);
}

QString CSuccessDlg::SelectedOutput() const {
  const int row = list_->currentRow();
  // Gives an empty string when no row is selected or the row has no matching output; the callers
  // then do nothing.
  if (row < 0 || row >= static_cast<int>(outputs.size())) return {};
  return FromFileName(outputs[row]);
}

void CSuccessDlg::PlaySelected() {
  const QString path = SelectedOutput();
  if (path.isEmpty()) return;
  LogMessage("[shellexec] %s", ToFileName(path).c_str());
  // Returns at once; the code is logged and the message shown only later, if the opener fails.
  OpenWithDefaultProgram(path, this, [](int code) {
    LogMessage("ShellExecute error=%d", code);
    ShowMessage("There is no player associated with this file format on your computer.");
  });
}

void CSuccessDlg::OpenSelectedFolder() {
  const QString path = SelectedOutput();
  if (path.isEmpty()) return;
  LogMessage("[shellexec] %s", ("/select,\"" + ToFileName(path) + "\"").c_str());
  ShowInFileManager(path, this, [](int code) {
    LogMessage("ShellExecute error=%d", code);
    ShowMessage("Could not launch explorer.");
  });
}

void CSuccessDlg::changeEvent(QEvent* event) {
  CNiceDialog::changeEvent(event);
  // Only gaining activation counts; losing it also raises ActivationChange but is ignored here.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) OnActivated();
}

// The completion notice goes away as soon as the user turns to this dialog, and a minimized main
// window comes back with it.
void CSuccessDlg::OnActivated() {
  if (trayIconShown) {
    trayIconShown = false;
    if (trayIcon_ != nullptr) trayIcon_->hide();
  }
  // The main window is the parent's top-level window; without a parent nothing is restored.
  QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  if (main != nullptr && main->isMinimized()) {
    main->showNormal();
    // The dialog is raised and activated again after the main window is restored, so it stays in
    // front.
    raise();
    activateWindow();
  }
}

CSwfConverterDlg::CSwfConverterDlg(const QString& notice, QWidget* parent) : CNiceDialog(parent) {
  setWindowTitle(QStringLiteral("Velmora"));
  setWindowIcon(AppIcon());
  constexpr int kTextWidth = 336;
  auto* icon = new QLabel(this);
  icon->setPixmap(AppIcon().pixmap(32, 32));
  icon->setGeometry(10, 10, 32, 32);
  text_ = new CNiceLabel(notice, this);
  text_->setObjectName(QStringLiteral("noticeText"));
  text_->SetFillRect(true);
  text_->SetSize(9);
  // The notice keeps its whole text: the label grows downwards when the message is long.
  QFontMetrics metrics(text_->TextFont());
  // Measures the wrapped text at the label's width against a very tall rectangle, so the height
  // found is not capped.
  const int needed =
      metrics.boundingRect(QRect(0, 0, kTextWidth, 10000), Qt::TextWordWrap, notice).height();
  // At least 120 pixels, with 4 to spare; e.g. a notice needing 150 gets 154, and the buttons then
  // sit at 10 + 154 + 15 = 179.
  const int textHeight = std::max(120, needed + 4);
  text_->setGeometry(57, 10, kTextWidth, textHeight);
  const int buttonsTop = 10 + textHeight + 15;
  first_ = new CNiceButton(QStringLiteral("Yes, Download Dravenn"), this);
  first_->setGeometry(50, buttonsTop, 228, CNiceButton::kHeight);
  second_ = new CNiceButton(QStringLiteral("No, thank you"), this);
  second_->setGeometry(279, buttonsTop, 114, CNiceButton::kHeight);
  // The window height follows the buttons: with buttons at 179 it is 179 + CNiceButton::kHeight +
  // 14.
  setFixedSize(404, buttonsTop + CNiceButton::kHeight + 14);
  connect(first_, &QAbstractButton::clicked, this, &QDialog::accept);
  connect(second_, &QAbstractButton::clicked, this, &QDialog::reject);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Velmora ") + QString::fromLatin1(kProductVersion));
  setWindowIcon(AppIcon());
  setFixedSize(300, 110);
  auto* icon = new QLabel(this);
  icon->setPixmap(AppIcon().pixmap(32, 32));
  icon->setGeometry(14, 14, 32, 32);
  auto* name = new QLabel(QStringLiteral("Velmora"), this);
  name->setGeometry(60, 14, 200, 20);
  link_ = new CHyperLink(QStringLiteral("Using FFmpeg"), this);
  link_->setObjectName(QStringLiteral("ffmpegLink"));
  link_->move(60, 40);
  const QColor blue(0, 0, 255);  // 0xff0000 in blue-green-red order
  link_->SetColors(blue, blue, blue, palette().color(QPalette::Button));
  link_->SetLinkFont(QStringLiteral("Arial"), 15, 400, false);
  link_->SetUrl(QString::fromLatin1(kFfmpegUrl));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  ok->setGeometry(210, 72, 75, 25);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
