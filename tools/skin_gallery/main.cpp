// skin-gallery OUTDIR: renders every skinned control in each of its states into PNG files, the
// program's main window, and the advanced settings dialog laid out with them, so the skin can be
// looked at without running the program. Runs on Qt's offscreen platform unless another one is
// chosen.
#include <cstdio>
#include <functional>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include "app/velmora_dlg.h"
#include "formats/format_catalogue.h"
#include "skin/balloon.h"
#include "skin/buttons.h"
#include "skin/combo_box.h"
#include "skin/dialogs.h"
#include "skin/labels.h"
#include "skin/progress_slider.h"
#include "skin/skin_bitmap.h"
#include "skin/skin_palette.h"
#include "skin/tab_list.h"

namespace {

// Background colour of every contact sheet that Sheet() builds; kCaption is the colour of the
// caption text under each cell.
const QColor kSheet(24, 25, 27);
const QColor kCaption(170, 176, 184);

// One image on a contact sheet together with the text that Sheet() draws beneath it.
struct Cell {
  QString caption;
  QImage image;
};

// Cells in a grid, each with its caption underneath.
// A host widget painted with the window's background, as the controls' parents are.
void FillWithSkinBackground(QWidget& host) {
  // Only the Window role is replaced, with SkinBackgroundBrush(), and setAutoFillBackground makes
  // Qt paint it behind the host's children when the host is grabbed.
  QPalette pal = host.palette();
  pal.setBrush(QPalette::Window, SkinBackgroundBrush());
  host.setPalette(pal);
  host.setAutoFillBackground(true);
}

// Every cell gets the size of the widest and of the tallest image, so cells of mixed sizes still
// line up in columns.
QImage Sheet(const std::vector<Cell>& cells, int columns) {
  const int pad = 14;
  const int captionHeight = 18;
  int cellW = 0;
  int cellH = 0;
  for (const Cell& c : cells) {
    cellW = std::max(cellW, c.image.width());
    cellH = std::max(cellH, c.image.height());
  }
  // The row count is the ceiling of cells / columns. For example, RenderButtons passes 32 cells
  // and 4 columns, giving (32 + 3) / 4 = 8 rows.
  const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
  QImage sheet(pad + columns * (cellW + pad), pad + rows * (cellH + captionHeight + pad),
               QImage::Format_ARGB32_Premultiplied);
  sheet.fill(kSheet);
  QPainter p(&sheet);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(skin::PixelFont("Arial", 12));
  for (size_t i = 0; i < cells.size(); ++i) {
    const int x = pad + static_cast<int>(i % columns) * (cellW + pad);
    const int y = pad + static_cast<int>(i / columns) * (cellH + captionHeight + pad);
    p.drawImage(x, y, cells[i].image);
    p.setPen(kCaption);
    // The caption sits 2 px below the image's own height, not below cellH, so a short image has
    // its caption close under it.
    p.drawText(QRect(x, y + cells[i].image.height() + 2, cellW, captionHeight),
               Qt::AlignLeft | Qt::AlignVCenter, cells[i].caption);
  }
  return sheet;
}

// The move carries no buttons and gives both the local point and its global mapping. sendEvent
// delivers it synchronously, so any hover state is set before the caller grabs the widget.
void SendMove(QWidget* w, QPoint pos) {
  QMouseEvent move(QEvent::MouseMove, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}

void SendLeave(QWidget* w) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w, &leave);
}

const char* kStateNames[] = {"normal", "hover", "pressed", "disabled"};

// Enabled, down and hover are all set from state before the grab. Afterwards the button is put
// back to enabled, not down and not hovered, so the next call starts from the same footing
// whatever state came before.
QImage ButtonInState(CNiceButtonBase* button, int state, QPoint hoverAt) {
  button->setEnabled(state != CNiceButtonBase::kDisabled);
  button->setDown(state == CNiceButtonBase::kPressed);
  if (state == CNiceButtonBase::kHover) {
    SendMove(button, hoverAt);
  } else {
    SendLeave(button);
  }
  QImage image = button->grab().toImage();
  button->setDown(false);
  button->setEnabled(true);
  SendLeave(button);
  return image;
}

class Gallery {
 public:
  explicit Gallery(QString dir) : dir_(std::move(dir)) {}

  // A failed write is reported on stderr and recorded in ok_, but later saves still run, so one
  // bad file does not stop the rest. Each file written is printed on stdout.
  bool Save(const QString& name, const QImage& image) {
    const QString path = dir_ + "/" + name;
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "skin-gallery: cannot write %s\n", qPrintable(path));
      ok_ = false;
      return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
  }
  bool Ok() const { return ok_; }

 private:
  QString dir_;
  bool ok_ = true;
};

// The buttons of the main window on the backgrounds they sit on.
void RenderButtons(Gallery& gallery) {
  struct Kind {
    const char* name;
    int panel;  // the image behind the button, 0 for the dark window
    QSize size;
    int normal, pressed, hover;
    const char* text;
  };
  // Each row gives a caption, a panel image id (0 means the dark window), the button size and the
  // image ids that SetImages takes as normal, pressed and hover.
  const Kind kinds[] = {
      {"default (Add File)", 237, {90, 25}, 1001, 1002, 1003, "Add File"},
      {"advanced settings", 247, {141, 25}, 279, 281, 280, "Advanced Settings"},
      {"output folder", 262, {141, 25}, 354, 356, 355, "Change Folder"},
      {"help", 0, {39, 25}, 231, 265, 267, ""},
      {"minimize", 0, {47, 25}, 276, 278, 277, ""},
      {"close", 0, {56, 25}, 273, 275, 274, ""},
      {"play", 0, {29, 25}, 294, 295, 294, ""},
      {"stop", 0, {29, 25}, 291, 292, 291, ""},
  };
  std::vector<Cell> cells;
  for (const Kind& kind : kinds) {
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    // The host is 24 px wider and 16 px taller than the button, which leaves margins of 12 and 8
    // around the button at (12, 8). For example, 90x25 gives 114x41.
    host.resize(kind.size + QSize(24, 16));
    FillWithSkinBackground(host);
    CNiceImage panel(kind.panel, &host);
    panel.setGeometry(host.rect());
    CNiceButton button(QString::fromUtf8(kind.text), &panel);
    button.SetImages(kind.normal, kind.pressed, kind.hover);
    button.setGeometry(QRect(QPoint(12, 8), kind.size));
    for (int state = 0; state < 4; ++state) {
      // The host is grabbed first, with the button in its reset state. The button grabbed in the
      // wanted state is then drawn over it at the same (12, 8), so its panel background shows
      // around it.
      QImage shot = host.grab().toImage();
      QImage buttonShot = ButtonInState(&button, state, QPoint(5, 5));
      QPainter(&shot).drawImage(12, 8, buttonShot);
      cells.push_back({QString("%1, %2").arg(kind.name, kStateNames[state]), shot});
    }
  }
  gallery.Save("buttons.png", Sheet(cells, 4));
}

void RenderConvertButton(Gallery& gallery) {
  QWidget host;
  host.resize(180, 180);
  FillWithSkinBackground(host);
  CProgressButton button(&host);
  button.setGeometry(10, 10, 160, 160);
  std::vector<Cell> cells;
  for (int state = 0; state < 4; ++state) {
    // The point (80, 80) is the centre of the 160x160 button, so the hover move lands inside it.
    cells.push_back({QString("still, %1").arg(kStateNames[state]),
                     ButtonInState(&button, state, QPoint(80, 80))});
  }
  // The twelve frames that the button shows in turn while animating.
  for (int frame = 0; frame < CProgressButton::kFrames; ++frame) {
    QImage shot(160, 160, QImage::Format_ARGB32_Premultiplied);
    shot.fill(skin::kBackground);
    // The busy frames are not produced through the widget: each is the skin image 316 + frame,
    // drawn directly onto a plain background of the button's size.
    QPainter(&shot).drawImage(0, 0, *SkinImage(316 + frame));
    cells.push_back({QString("busy, frame %1").arg(frame), shot});
  }
  for (int state : {CNiceButtonBase::kHover, CNiceButtonBase::kPressed}) {
    QImage shot(160, 160, QImage::Format_ARGB32_Premultiplied);
    shot.fill(skin::kBackground);
    // The first value in the list, checked as state 1, takes image 328 + 3 = 331; the other takes
    // 340 + 3 = 343.
    QPainter(&shot).drawImage(0, 0, *SkinImage((state == 1 ? 328 : 340) + 3));
    cells.push_back({QString("busy, %1").arg(kStateNames[state]), shot});
  }
  gallery.Save("convert_button.png", Sheet(cells, 6));
}

void RenderProgress(Gallery& gallery) {
  QWidget host;
  host.resize(710, 40);
  FillWithSkinBackground(host);
  CNiceProgress bar(&host);
  bar.setGeometry(10, 10, 690, 20);
  std::vector<Cell> cells;
  // Each position is grabbed over the whole 710x40 host. Passing one column stacks the three bars
  // vertically.
  for (int pos : {0, 37, 100}) {
    bar.SetPos(pos);
    cells.push_back({QString("progress %1").arg(pos), host.grab().toImage()});
  }
  gallery.Save("progress.png", Sheet(cells, 1));
}

void RenderSliders(Gallery& gallery) {
  std::vector<Cell> cells;
  {
    // The panel has no parent, so it is grabbed without being shown. Only the strip holding the
    // slider, 36 to 96 px down and 340 px wide, goes into each cell.
    CNiceImage panel(254, nullptr);
    panel.resize(493, 101);
    CNiceSlider slider(&panel);
    slider.setGeometry(15, 38, 302, 53);
    slider.SetBackgroundImage(257);
    slider.SetFilledTrackImage(258);
    slider.SetEmptyTrackImage(259);
    slider.SetThumbImages(260, 261);
    // Two thumb settings times three positions makes six cells per slider, and three columns put
    // each thumb setting on its own row.
    for (bool thumb : {true, false}) {
      slider.SetThumbVisible(thumb);
      for (int value : {0, 50, 100}) {
        slider.SetPos(value);
        cells.push_back({QString("quality %1%2").arg(value).arg(thumb ? "" : ", no thumb"),
                         panel.grab(QRect(0, 36, 340, 60)).toImage()});
      }
    }
  }
  {
    CNiceImage window(234, nullptr);
    window.resize(774, 652);
    CNiceSlider slider(&window);
    slider.setGeometry(530, 221, 212, 20);
    slider.SetBackgroundImage(290);
    slider.SetFilledTrackImage(286);
    slider.SetEmptyTrackImage(287);
    slider.SetThumbImages(288, 289);
    for (bool thumb : {true, false}) {
      slider.SetThumbVisible(thumb);
      for (int value : {0, 50, 100}) {
        slider.SetPos(value);
        // The grab starts 10 px left of and above the slider at (530, 221) and runs to the
        // window's right edge at 774.
        QImage shot = window.grab(QRect(520, 211, 254, 40)).toImage();
        cells.push_back({QString("preview %1%2").arg(value).arg(thumb ? "" : ", no thumb"), shot});
      }
    }
  }
  gallery.Save("sliders.png", Sheet(cells, 3));
}

// A stand-in for a format's options page: the light card that the pages are drawn on.
class PageCard : public QWidget {
 public:
  PageCard(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {}

 protected:
  // The page is filled with the skin background first, then a rounded card of radius 18 is drawn
  // over it, so the corners outside the card show the window colour. The headings are fixed text;
  // only title_ comes from the format.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), SkinBackgroundBrush());
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 18, 18);
    p.fillPath(card, QColor(233, 233, 233));
    p.setPen(Qt::black);
    p.setFont(skin::PointFont("Verdana", 12, true));
    p.drawText(QRect(10, 10, 190, 20), Qt::AlignLeft | Qt::AlignVCenter, "Video Settings");
    p.drawText(QRect(210, 10, 190, 20), Qt::AlignLeft | Qt::AlignVCenter, "Audio Settings");
    p.setFont(skin::PointFont("Verdana", 10));
    p.drawText(QRect(10, 50, 190, 20), Qt::AlignLeft | Qt::AlignVCenter, "Video Codec");
    p.drawText(QRect(210, 50, 190, 20), Qt::AlignLeft | Qt::AlignVCenter, "Audio Codec");
    p.setPen(QColor(120, 120, 120));
    p.drawText(QRect(10, 150, 390, 20), Qt::AlignLeft | Qt::AlignVCenter, title_);
  }

 private:
  QString title_;
};

void RenderAdvancedDialog(Gallery& gallery) {
  FormatCatalogue catalogue;
  CNiceDialog dialog;
  dialog.setAttribute(Qt::WA_DontShowOnScreen);
  dialog.resize(468, 428);
  CNiceLabel title("Advanced Settings", &dialog);
  title.setGeometry(20, 20, 180, 30);
  title.SetSize(12);
  title.SetTextColor(QColor(145, 227, 255));
  CNiceLabel credit("Using FFmpeg", &dialog);
  credit.setGeometry(60, 380, 240, 40);
  credit.SetSize(10);
  credit.SetTextColor(QColor(191, 211, 64));
  CNiceButton help(&dialog);
  help.SetImages(231, 265, 267);
  help.setGeometry(15, 370, 39, 38);
  CNiceButton ok("OK", &dialog);
  ok.setGeometry(300, 380, 75, 25);
  CNiceButton cancel("Cancel", &dialog);
  cancel.setGeometry(380, 380, 75, 25);
  CNiceTab tabs(&dialog);
  tabs.setGeometry(20, 50, 430, 38);
  std::vector<PageCard*> pages;
  // The pages are created with new and parented to the dialog, so Qt deletes them with it. Each
  // one starts hidden before it is handed to the tab control.
  for (int i = 0; i < catalogue.GetFormatCount(); ++i) {
    const auto& format = catalogue.GetFormat(i);
    pages.push_back(new PageCard(QString::fromUtf8(format.GetTitle()), &dialog));
    pages.back()->hide();
    tabs.AddTab(QString::fromUtf8(format.GetShortName()), pages.back());
  }
  std::vector<Cell> cells;
  // These indexes, and GetFormat(current) in the caption, need the catalogue to hold at least
  // thirteen formats.
  for (int current : {0, 8, 12}) {
    tabs.SelectTab(current);
    // The layout is brought up to date after each selection and before the grab, so the picture
    // shows the newly selected tab.
    tabs.EnsureLayout();
    cells.push_back({QString("advanced settings, tab %1 (%2)")
                         .arg(current)
                         .arg(catalogue.GetFormat(current).GetShortName()),
                     dialog.grab().toImage()});
  }
  gallery.Save("tabs.png", Sheet(cells, 3));
}

void FillFormats(CCustomComboBox& combo) {
  FormatCatalogue catalogue;
  for (int i = 0; i < catalogue.GetFormatCount(); ++i) {
    const auto& format = catalogue.GetFormat(i);
    combo.AddItem(QString::fromUtf8(format.GetTitle()), static_cast<int>(format.GetIconId()));
  }
}

void RenderCombo(Gallery& gallery) {
  QWidget host;
  // Below the 82 px panel, the host leaves 13 * 23 = 299 px plus 20 px of room, giving 401 px in
  // total, for the open list to be pictured over.
  host.resize(493, 82 + 13 * 23 + 20);
  FillWithSkinBackground(host);
  CNiceImage panel(247, &host);
  panel.setGeometry(0, 0, 493, 82);
  CNiceImage header(248, &panel);
  header.setGeometry(15, 12, 365, 15);
  CCustomComboBox combo(&panel);
  combo.setGeometry(15, 38, 265, 24);
  combo.Init(QColor(244, 246, 250));
  FillFormats(combo);
  combo.SetCurSel(8);
  CNiceButton advanced("Advanced Settings", &panel);
  advanced.SetImages(279, 281, 280);
  advanced.setGeometry(290, 38, 141, 25);
  // The host is shown and pending events are run so the controls are polished and laid out before
  // the first grab.
  host.show();
  QApplication::processEvents();

  std::vector<Cell> cells;
  // The closed shot crops the host to the 493x82 panel only.
  cells.push_back({"format chooser, closed", host.grab(QRect(0, 0, 493, 82)).toImage()});
  combo.ToggleList();
  CListBoxDialog* list = combo.ListDialog();
  list->AnimateTo(1000);
  QApplication::processEvents();
  CCustomComboListBox* box = list->List();
  // A move to the centre of row 2 in the list's viewport makes that row the hot item before the
  // list is grabbed.
  SendMove(box->viewport(), box->visualItemRect(box->item(2)).center());
  QImage open = host.grab().toImage();
  {
    QPainter p(&open);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, list->width(), list->height()), 4, 4);
    // The list is grabbed on its own and drawn with its top-left at the combo's bottom-left,
    // mapped into host coordinates. It is clipped to a rounded rectangle of radius 4 so its
    // corners match.
    p.translate(combo.mapTo(&host, QPoint(0, combo.height())));
    p.setClipPath(shape);
    p.drawPixmap(0, 0, list->grab());
  }
  cells.push_back({"format chooser, open (hot item: ASF)", open});
  // The list is toggled closed again before the combo and its list dialog go out of scope.
  combo.ToggleList();
  gallery.Save("combo.png", Sheet(cells, 2));
}

void RenderListAndLabels(Gallery& gallery) {
  QWidget host;
  host.resize(493, 167);
  CNiceImage panel(237, &host);
  panel.setGeometry(host.rect());
  CNiceImage frame(241, &panel);
  frame.setGeometry(20, 40, 310, 68);
  CNiceListBox list(&frame);
  list.setGeometry(4, 4, 302, 58);
  list.AddItem("holiday_2009");
  list.AddItem("a very long file name that goes on past the right edge of the list box");
  list.AddItem("concert");
  // Row 1 is the long name, so the picture shows both the selection and how text past the right
  // edge is drawn.
  list.setCurrentRow(1);
  CNiceImage facts(239, &panel);
  facts.setGeometry(340, 40, 140, 68);
  CNiceLabel duration("Duration: 00:03:25", &facts);
  duration.setGeometry(5, 20, 135, 20);
  duration.SetFaceName("Arial");
  duration.SetSize(8);
  CNiceLabel bitrate("Bit Rate: 512 kb/s", &facts);
  bitrate.setGeometry(5, 40, 135, 20);
  bitrate.SetFaceName("Arial");
  bitrate.SetSize(8);
  CHyperLink link("Using FFmpeg", &panel);
  link.move(20, 128);
  link.SetColors(QColor(255, 0, 0), QColor(255, 0, 0), QColor(255, 0, 0), QColor(244, 246, 250));
  link.SetLinkFont("Arial", 15, 400, false);
  // As in RenderCombo, the host is shown and events are processed so the labels and link have been
  // laid out before the grab.
  host.show();
  QApplication::processEvents();
  gallery.Save("list_labels.png", host.grab().toImage());
}

// The program's main window, idle or in the middle of a run.
class MainWindowShot {
 public:
  // settings is declared before window, so the temporary directory exists when the path is built
  // for window's constructor. Members are destroyed in reverse order, so the window is gone before
  // the directory is removed.
  MainWindowShot() : window(settings.filePath("Velmora.reg").toStdString()) {
    window.Create();
    window.move(40, 40);
    window.show();
    QApplication::processEvents();
  }

  // The window's picture with its corners cut as its mask cuts them.
  QImage Shot() {
    // The image starts transparent and the grab is clipped to WindowRegion(), so pixels outside
    // the window's shape stay transparent in the PNG.
    QImage shot(window.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    QPainter p(&shot);
    p.setClipRegion(CNiceVelmoraDlg::WindowRegion());
    p.drawPixmap(0, 0, window.grab());
    return shot;
  }

  QTemporaryDir settings;  // the window loads and saves its settings here, not in the user's
  CVelmoraDlg window;
};

void RenderMainWindow(Gallery& gallery) {
  MainWindowShot shot;
  CVelmoraDlg& window = shot.window;
  gallery.Save("main_window.png", shot.Shot());

  CBalloonMsgWnd* balloon = ShowBalloonTip(
      "Step 1: Select files to convert",
      "Click here to select the files you wish to convert.\nYou can select more than one file.",
      window.Control(CNiceVelmoraDlg::kAddFileId), CBalloonMsgWnd::kInfo);
  QApplication::processEvents();
  QImage withBalloon = shot.Shot();
  {
    QPainter p(&withBalloon);
    // The balloon is grabbed separately and drawn at its offset from the window, computed as the
    // difference of the two positions.
    p.drawPixmap(balloon->pos() - window.pos(), balloon->grab());
  }
  gallery.Save("balloon.png", withBalloon);
  // The balloon is closed before the busy picture, so it appears only in balloon.png.
  CloseBalloonTip();

  // The run's look, set on the controls directly: no file behind the lines.
  window.InputList()->AddItem("holiday_2009");
  window.InputList()->AddItem("concert recording");
  window.InputList()->AddItem("interview");
  window.InputList()->setCurrentRow(0);
  window.FormatSelector()->SetCurSel(8);
  window.SizeLabel()->setText("File Size: 22 MB");
  window.Progress()->SetPos(37);
  window.StatusLabel()->setText(
      "Converting \"holiday_2009\"\nTime elapsed: 00:41\nTime remaining: 1 min");
  // The animation runs only for the busy grab and is stopped straight after it.
  window.ConvertButton()->StartAnimation();
  window.PreviewSeekBar()->SetThumbVisible(true);
  window.PreviewSeekBar()->SetPos(30);
  gallery.Save("main_window_busy.png", shot.Shot());
  window.ConvertButton()->StopAnimation();
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count exits with status 2; a directory that cannot be created exits with
  // status 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: skin-gallery OUTDIR\n");
    return 2;
  }
  // The platform is chosen when QApplication is constructed, so the variable must be set before
  // that. A platform the user has already set is left alone.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "skin-gallery: cannot create %s\n", argv[1]);
    return 1;
  }
  Gallery gallery(dir);
  RenderButtons(gallery);
  RenderConvertButton(gallery);
  RenderProgress(gallery);
  RenderSliders(gallery);
  RenderAdvancedDialog(gallery);
  RenderCombo(gallery);
  RenderListAndLabels(gallery);
  RenderMainWindow(gallery);
  // The exit status is 1 if any PNG failed to save, even though every render still ran.
  return gallery.Ok() ? 0 : 1;
}
