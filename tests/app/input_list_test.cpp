// The input list: adding by the Add Files dialog, by dropping files and folders, and before the
// window exists; the selected entry's facts, middle frame and size estimate; the quality kept per
// format; a damaged file selected while another is still loading.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/velmora_dlg.h"
#include "app/video_player.h"
#include "app_test_util.h"
#include "media/frame_loader.h"

namespace {

// Each test gets a new window whose settings file lies in a temporary folder, so nothing stored by
// one test reaches the next. It also gets a prompter that records messages instead of showing
// them.
class InputListTest : public ::testing::Test {
 protected:
  // The prompter is installed in the constructor body, which runs only after all three members
  // exist, so any message the window raises later is recorded rather than shown.
  InputListTest() : window(settings / "Velmora.reg") { prompter.Install(); }
  // Every test depends on the generated media, so stopping here when ffmpeg failed avoids a string
  // of failures that have nothing to do with the list.
  void SetUp() override { ASSERT_TRUE(Media().ok) << "ffmpeg could not make the test media"; }

  // Selects a line and waits until its facts are shown.
  void Select(int row) {
    // Setting the row alone starts nothing. The idle step begins loading the facts, the wait lasts
    // until FactsPending clears, and processEvents lets the queued label and picture updates land
    // before the test reads them.
    window.InputList()->setCurrentRow(row);
    window.RunIdleSteps();
    ASSERT_TRUE(WaitFor([&] { return !window.FactsPending(); }));
    QApplication::processEvents();
  }
  // Returns the text of each row in list order, which is the short name the tests compare, such as
  // "clip" for the FLV.
  std::vector<QString> Lines() const {
    std::vector<QString> lines;
    for (int i = 0; i < window.InputList()->count(); ++i) {
      lines.push_back(window.InputList()->item(i)->text());
    }
    return lines;
  }

  // Declared before the window so it is built first, because the window's constructor takes a path
  // inside it.
  TempDir settings;
  CVelmoraDlg window;
  RecordingPrompter prompter;
};

// Inputs added before Create are held in PendingInputs. Create moves them into the list in the
// order given and selects the last line, and the tooltip keeps the full path.
TEST_F(InputListTest, InputsBeforeTheWindowExistsWaitAndComeInOrder) {
  window.AddInputs({Media().flv, Media().mp4});
  EXPECT_TRUE(window.Inputs().empty());
  EXPECT_EQ(window.PendingInputs().size(), 2u);
  window.Create();
  EXPECT_TRUE(window.PendingInputs().empty());
  EXPECT_EQ(window.Inputs(), (std::vector<std::string>{Media().flv, Media().mp4}));
  EXPECT_EQ(Lines(), (std::vector<QString>{"clip", "clip with spaces"}));
  EXPECT_EQ(window.InputList()->currentRow(), 1) << "the last line is selected";
  EXPECT_EQ(window.InputList()->item(1)->toolTip().toStdString(), Media().mp4);
}

// Checks the dialog's title, its filters and its start folder, and that "*.flv" matches the
// upper-case VIDEO.FLV.
TEST_F(InputListTest, AddFilesDialogMatchesPatternsInAnyCaseAndRemembersTheFolder) {
  window.Settings().inputFolder = Media().dir.path().string();
  window.Create();
  QString title;
  QStringList filters;
  QStringList listed;
  QString start;
  WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    start = dialog->directory().absolutePath();
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    auto* model = dialog->findChild<QFileSystemModel*>();
    const QModelIndex folder = model->index(dialog->directory().absolutePath());
    // The folder is read on a thread of the model: wait for its files.
    WaitFor([&] { return model->rowCount(folder) >= 3; }, 5000);
    // The wait only guarantees three entries, so the pump gives the model's thread time to list
    // the rest before they are read.
    Pump(200);
    for (int row = 0; row < model->rowCount(folder); ++row) {
      listed << model->index(row, 0, folder).data().toString();
    }
    // Two files typed into the name line, as the dialog writes a multiple selection there.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // Both names must exist in the start folder, or the dialog would not accept them as existing
    // files.
    name->setText("\"clip.flv\" \"VIDEO.FLV\"");
    // Calling accept through the meta-object runs the dialog's own accept slot, as pressing its
    // button would.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  window.ShowAddFilesDialog();
  EXPECT_EQ(title, "Add Files");
  EXPECT_EQ(filters, (QStringList{"Flash Video Files (*.flv *.swf)", "All files (*)"}));
  EXPECT_EQ(start.toStdString(), Media().dir.path().string());
  EXPECT_TRUE(listed.contains("VIDEO.FLV")) << listed.join(",").toStdString();
  EXPECT_TRUE(listed.contains("clip.flv"));
  EXPECT_FALSE(listed.contains("clip with spaces.mp4")) << "the first filter shows Flash files";
  EXPECT_EQ(window.Inputs(), (std::vector<std::string>{Media().flv, Media().upperFlv}));
  EXPECT_EQ(Lines(), (std::vector<QString>{"clip", "VIDEO"}));
  // The folder of the chosen files is kept for the next time the dialog opens.
  EXPECT_EQ(window.Settings().inputFolder, Media().dir.path().string());
}

TEST_F(InputListTest, CancellingTheAddFilesDialogAddsNothing) {
  window.Create();
  // Rejecting returns from the dialog with no files, so there is nothing to add.
  WhenOpen<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  window.ShowAddFilesDialog();
  EXPECT_TRUE(window.Inputs().empty());
}

// A folder given with a trailing slash comes in as the folder path without it, and a web address
// comes in unchanged.
TEST_F(InputListTest, DroppedFilesAndFoldersAreAddedAsTheyAre) {
  window.Create();
  TempDir dropped;
  const std::string folder = dropped / "holiday videos";
  std::filesystem::create_directory(folder);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Media().flv)),
                QUrl::fromLocalFile(QString::fromStdString(folder) + "/"),
                QUrl("https://example.com/not-a-file.flv")});
  const QPoint at(200, 160);
  // The enter event has to be accepted for a real drag to be allowed to drop on the window.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  // A link dragged from a browser comes in like a file.
  EXPECT_EQ(window.Inputs(), (std::vector<std::string>{Media().flv, folder,
                                                       "https://example.com/not-a-file.flv"}));
  // Only the first two lines' text is checked, and the link's line is only counted.
  EXPECT_EQ(Lines().size(), 3u);
  EXPECT_EQ(Lines()[0], "clip");
  EXPECT_EQ(Lines()[1], "holiday videos");
}

TEST_F(InputListTest, SelectingAFileShowsItsFactsMiddleFrameAndSize) {
  window.Create();
  window.AddInputs({Media().flv});
  QSignalSpy shown(&window, &CVelmoraDlg::factsShown);
  Select(0);
  EXPECT_EQ(shown.count(), 1);
  // Opens the same file at the same 212 x 120 size on its own, to get the bit rate the label
  // should show.
  FrameLoader loader(Media().flv, 212, 120);
  ASSERT_TRUE(loader.IsOk());
  EXPECT_EQ(window.DurationLabel()->text(), "Duration: 00:00:04");
  EXPECT_EQ(window.BitRateLabel()->text().toStdString(),
            "Bit Rate: " + std::to_string(loader.GetBitRateKbps()) + " kbps");
  const int64_t size = std::filesystem::file_size(Media().flv);
  const int quality = window.QualitySlider()->GetPos();
  // The estimate depends on the slider's current position, so the expected text is built from it.
  EXPECT_EQ(window.SizeLabel()->text().toStdString(), SizeEstimateText(size, quality));
  const QImage still = window.Player()->BackBuffer();
  EXPECT_EQ(still.size(), QSize(212, 120));
  // 320 x 240 in 212 x 120: a 160 x 120 picture between black bars of 26 pixels.
  EXPECT_GT(LitShare(still.copy(26, 0, 160, 120)), 0.5);
  // The bars must be fully black: a share of exactly zero, not just a small one.
  EXPECT_EQ(LitShare(still.copy(0, 0, 26, 120)), 0);
  EXPECT_EQ(LitShare(still.copy(186, 0, 26, 120)), 0);
}

TEST_F(InputListTest, LinksAndUnreadableFilesShowNotAvailable) {
  // The link's page cannot be fetched: nothing listens on the port it is sent to.
  qputenv("VELMORA_CONNECT_TO", "www.youtube.com:80:127.0.0.1:9,www.youtube.com:443:127.0.0.1:9");
  // The variable is set only around AddInputs, because the link's title is fetched when the link
  // is added. It is unset right after so later windows are not affected.
  window.Create();
  const std::string link = "http://www.youtube.com/watch?v=AbCdEfGhIjK";
  window.AddInputs({Media().damaged, link, Media().flv});
  qunsetenv("VELMORA_CONNECT_TO");
  // Only the link produces a message; the damaged file is added without one.
  ASSERT_EQ(prompter.Texts().size(), 1u) << "one message for the title that could not be fetched";
  EXPECT_EQ(Lines(), (std::vector<QString>{"damaged", QString::fromStdString(link), "clip"}))
      << "every entry keeps its line at the same index";
  Select(2);
  // Selecting the clip first puts real values in the labels, so the checks that follow show the
  // link replaces them instead of keeping the clip's.
  ASSERT_NE(window.DurationLabel()->text(), "Duration: n/a");
  Select(1);
  EXPECT_EQ(window.DurationLabel()->text(), "Duration: n/a");
  EXPECT_EQ(window.BitRateLabel()->text(), "Bit Rate: n/a");
  EXPECT_EQ(window.SizeLabel()->text(), "File Size: n/a");
  EXPECT_EQ(LitShare(window.Player()->BackBuffer()), 0) << "no picture of the entry before";
  window.PlaySelected();
  EXPECT_FALSE(window.Player()->IsPlaying()) << "a link is not previewed";
  // For the damaged file, duration and bit rate are unavailable, but the size label still comes
  // from the file's byte count.
  Select(0);
  EXPECT_EQ(window.DurationLabel()->text(), "Duration: n/a");
  EXPECT_EQ(window.BitRateLabel()->text(), "Bit Rate: n/a");
  EXPECT_TRUE(window.SizeLabel()->text().startsWith("File Size: ")) << "the size is the file's";
  EXPECT_NE(window.SizeLabel()->text(), "File Size: n/a");
}

TEST_F(InputListTest, SizeLabelUsesItsThreeFormats) {
  window.Create();
  const struct {
    off_t bytes;
    int quality;
    const char* label;
  } cases[] = {
      {5000000, 100, "File Size: 22 MB"},  // 23.3 million bytes: whole megabytes above 10 MiB
      {100000, 0, "File Size: 80 KB"},     // 81,682 bytes: kilobytes up to 1 MiB
      {1500000, 50, "File Size: 1.7 MB"},  // 1.77 million bytes: one decimal up to 10 MiB
      {0, 100, "File Size: 0 KB"},
  };
  // Each AddInputs appends one line, so the same counter names a distinct file and selects the
  // line just added.
  int row = 0;
  for (const auto& c : cases) {
    window.AddInputs({Media().SizedFile("sized" + std::to_string(row) + ".bin", c.bytes)});
    // The quality is set before selecting, so the estimate uses this case's value.
    window.QualitySlider()->SetPos(c.quality);
    Select(row++);
    EXPECT_EQ(window.SizeLabel()->text().toStdString(), c.label) << c.bytes << " at " << c.quality;
  }
}

TEST_F(InputListTest, QualityMovedIsKeptPerFormat) {
  window.Create();
  window.AddInputs({Media().SizedFile("quality.bin", 5000000)});
  Select(0);
  window.SelectFormat(0);
  window.QualitySlider()->SetPos(40);
  window.RunIdleSteps();  // the idle step writes the slider back into the format
  EXPECT_EQ(window.Catalogue().GetFormat(0).GetQuality(), 40);
  EXPECT_EQ(window.SizeLabel()->text().toStdString(), SizeEstimateText(5000000, 40));
  // Choosing another format in the selector shows that format's quality and estimate.
  window.FormatSelector()->SetCurSel(3);
  // Emitting the command with the selector's id stands for the selector reporting a change.
  emit window.command(CNiceVelmoraDlg::kFormatSelectorId);
  EXPECT_EQ(window.FormatId(), 3);
  EXPECT_EQ(window.QualitySlider()->GetPos(), window.Catalogue().GetFormat(3).GetQuality());
  EXPECT_EQ(window.SizeLabel()->text().toStdString(),
            SizeEstimateText(5000000, window.Catalogue().GetFormat(3).GetQuality()));
  window.QualitySlider()->SetPos(75);  // moved, and the format changed before the idle step
  window.FormatSelector()->SetCurSel(0);
  emit window.command(CNiceVelmoraDlg::kFormatSelectorId);
  // Changing the format writes the unsaved slider value into the format being left, so format 3
  // gets 75, and then loads format 0's stored 40.
  EXPECT_EQ(window.QualitySlider()->GetPos(), 40);
  EXPECT_EQ(window.Catalogue().GetFormat(3).GetQuality(), 75);
}

TEST_F(InputListTest, ANewerSelectionWinsOverAnOlderOneStillLoading) {
  window.Create();
  window.AddInputs({Media().mp4, Media().damaged});
  QSignalSpy shown(&window, &CVelmoraDlg::factsShown);
  window.InputList()->setCurrentRow(0);
  window.RunIdleSteps();  // the MP4 starts loading ...
  window.InputList()->setCurrentRow(1);
  window.RunIdleSteps();  // ... and the damaged file is selected before it is done
  ASSERT_TRUE(WaitFor([&] { return !window.FactsPending(); }));
  // The wait ends with the damaged file's result. The extra pump gives a late MP4 result time to
  // arrive, so a count of one shows it was dropped.
  Pump(500);  // time for the MP4's result to arrive, too
  EXPECT_EQ(shown.count(), 1) << "only the newest selection is shown";
  EXPECT_EQ(window.DurationLabel()->text(), "Duration: n/a");
  EXPECT_EQ(window.BitRateLabel()->text(), "Bit Rate: n/a");
  EXPECT_EQ(LitShare(window.Player()->BackBuffer()), 0);
  // The selection stays on the newer row even though the older load finished later.
  EXPECT_EQ(window.SelectedIndex(), 1);
}

}  // namespace

namespace {

// Twenty-four entries cycle MP4, damaged, FLV, so the last row, 23, is an FLV and its four-second
// duration is the expected result.
TEST_F(InputListTest, RunningThroughTheListShowsTheLineWhereTheUserStops) {
  window.Create();
  std::vector<std::string> entries;
  for (int i = 0; i < 8; ++i) {
    entries.push_back(Media().mp4);
    entries.push_back(Media().damaged);
    entries.push_back(Media().flv);
  }
  window.AddInputs(entries);
  QSignalSpy shown(&window, &CVelmoraDlg::factsShown);
  for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
    window.InputList()->setCurrentRow(row);  // as the arrow key moves down the list
    // Each step starts a load for its row before the previous one has finished, so many loads
    // overlap here.
    window.RunIdleSteps();
  }
  ASSERT_TRUE(WaitFor([&] { return !window.FactsPending(); }));
  Pump(300);
  EXPECT_EQ(window.DurationLabel()->text(), "Duration: 00:00:04") << "the FLV at the last line";
  // A lit share above 0.3 shows the FLV's frame was drawn, not an empty picture left over from a
  // damaged row.
  EXPECT_GT(LitShare(window.Player()->BackBuffer()), 0.3);
  EXPECT_EQ(shown.count(), 1) << "older selections are dropped, not shown in turn";
}

}  // namespace
