// The main window's conversion run, end to end with the real encoder: Convert, the reports on
// the status label and the progress bar, the success dialog, cancelling, closing during a run,
// the time lines, the command line, the first-run hints and the settings across windows.
#include <QAbstractButton>
#include <QClipboard>
#include <QDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QFileDialog>
#include <QListWidget>
#include <gtest/gtest.h>

#include "app/dialogs.h"
#include "app/preview_dialog.h"
#include "app/start_up.h"
#include "app/velmora_dlg.h"
#include "app_test_util.h"
#include "platform/cancel_request.h"
#include "skin/labels.h"
#include "support/environment.h"
#include "watched/cache_entries.h"

namespace {

// A clip long enough for the time lines and for a cancel in the middle of the encoder's work.
const std::string& LongClip() {
  static const std::string path = [] {
    std::string clip = Media().dir / "long clip.mp4";
    MakeMedia(clip, VideoSource("960x540", "25", 40) + AudioSource(22050, 40) +
                        FfmpegArgs{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                   "yuv420p", "-c:a", "aac"});
    return clip;
  }();
  return path;
}

class RunTest : public ::testing::Test {
 protected:
  RunTest() {
    // The desktop's notification service is a stand-in that writes down what it was asked.
    WriteBytes(bin / "notify-send", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (bin / "notices") +
                                        "\"\n");
    chmod((bin / "notify-send").c_str(), 0755);
    path.Set("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    prompter.Install();
  }

  std::unique_ptr<CVelmoraDlg> NewWindow() {
    auto window = std::make_unique<CVelmoraDlg>(settings / "Velmora.reg");
    window->Create();
    window->SetOutputFolder(out.path().string());
    QObject::connect(window.get(), &CVelmoraDlg::statusShown,
                     [this](const QString& text) { statuses.push_back(text.toStdString()); });
    return window;
  }

  // Runs Convert and closes the success dialog when it opens; returns its status text.
  std::string ConvertAndCloseSuccess(CVelmoraDlg& window, std::vector<std::string>* outputs) {
    std::string status;
    bool shown = false;
    QObject::connect(&window, &CVelmoraDlg::successShown, [&](CSuccessDlg* dialog) {
      status = dialog->statusText.toStdString();
      if (outputs != nullptr) *outputs = dialog->outputs;
      shown = true;
    });
    WhenOpen<CSuccessDlg>([](CSuccessDlg* dialog) { dialog->reject(); });
    window.ConvertButton()->click();
    EXPECT_TRUE(WaitFor([&] { return shown && !window.IsBusy(); }, 180000));
    return status;
  }

  bool Contains(const std::string& piece) {
    for (const std::string& s : statuses) {
      if (s.find(piece) != std::string::npos) return true;
    }
    return false;
  }

  TempDir settings, out, bin;
  ScopedEnv path;
  RecordingPrompter prompter;
  std::vector<std::string> statuses;
};

TEST_F(RunTest, TwoFilesConvertWithProgressTimesAndTheSuccessCount) {
  ASSERT_TRUE(Media().ok);
  ASSERT_TRUE(FileExists(LongClip()));
  auto window = NewWindow();
  std::vector<int> bar;
  window->AddInputs({Media().flv, LongClip()});
  window->UpdateFileFacts();  // as the idle steps do: the selection's facts and frame
  window->UpdateSizeEstimate(true);
  ASSERT_TRUE(WaitFor([&] { return !window->FactsPending(); }));
  QTimer sampler;  // samples the bar as a user would see it
  QObject::connect(&sampler, &QTimer::timeout,
                   [&] { bar.push_back(window->Progress()->GetPos()); });
  sampler.start(50);
  std::vector<std::string> outputs;
  const std::string status = ConvertAndCloseSuccess(*window, &outputs);
  sampler.stop();

  EXPECT_EQ(status, "2 files were converted.") << ::testing::PrintToString(prompter.Texts());
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0], out / "clip.avi");
  EXPECT_EQ(outputs[1], out / "long clip.avi");
  for (const std::string& output : outputs) EXPECT_TRUE(FileExists(output)) << output;
  EXPECT_TRUE(Contains("Converting..."));
  EXPECT_TRUE(Contains("\"clip\"")) << "the worker's status for the first input";
  EXPECT_TRUE(Contains("\"long clip\""));
  EXPECT_TRUE(Contains("\nTime elapsed: 00:0"));
  // The bar moved during the run and was reset at the end.
  EXPECT_GT(*std::max_element(bar.begin(), bar.end()), 0);
  EXPECT_EQ(window->Progress()->GetPos(), 0);
  // Completion: the list is empty, the status reads Ready, Convert is Convert again.
  EXPECT_TRUE(window->Inputs().empty());
  EXPECT_EQ(window->InputList()->count(), 0);
  EXPECT_EQ(window->StatusLabel()->text().toStdString(), "Ready");
  EXPECT_EQ(window->ConvertButton()->text().toStdString(), "Convert");
  EXPECT_FALSE(window->TimeTimerActive());
  // The window was not in front: the desktop got the completion notice.
  ASSERT_TRUE(WaitForFile(bin / "notices", std::chrono::seconds(5)));
  EXPECT_TRUE(WaitFor([&] { return ReadLines(bin / "notices").size() >= 3; }, 5000));
  const std::vector<std::string> notice = ReadLines(bin / "notices");
  EXPECT_EQ(notice, (std::vector<std::string>{"--app-name=Velmora", "Conversion Complete",
                                              "2 files were converted."}));
}

TEST_F(RunTest, ConvertWithAnEmptyListOpensAddFilesAndCancellingStartsNothing) {
  auto window = NewWindow();
  bool asked = false;
  WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
    asked = true;
    dialog->reject();
  });
  int runs = 0;
  QObject::connect(window.get(), &CVelmoraDlg::runStarted, [&](int) { ++runs; });
  window->ConvertButton()->click();
  EXPECT_TRUE(asked);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(window->IsBusy());
}

TEST_F(RunTest, ConvertPressedDuringARunCancelsItAndLeavesNoPartialFile) {
  ASSERT_TRUE(FileExists(LongClip()));
  auto window = NewWindow();
  window->AddInputs({LongClip(), Media().flv});
  // Cancel once the encoder is well into the first input.
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    if (window->Progress()->GetPos() >= 5) {
      cancel.stop();
      EXPECT_EQ(window->ConvertButton()->text().toStdString(), "Cancel");
      window->ConvertButton()->click();
    }
  });
  cancel.start(20);
  const std::string status = ConvertAndCloseSuccess(*window, nullptr);
  EXPECT_EQ(status, "No files were converted.");
  EXPECT_TRUE(Listing(out.path().string()).empty()) << "no partial output and the second input not run";
  EXPECT_FALSE(cancelRequested.load()) << "leaving the busy state clears the request";
  EXPECT_TRUE(prompter.Texts().empty()) << "a cancel is no error";
}

TEST_F(RunTest, ClosingDuringARunAsksNoKeepsRunningYesEndsWithinThreeSeconds) {
  ASSERT_TRUE(FileExists(LongClip()));
  auto window = NewWindow();
  window->AddInputs({LongClip()});
  window->show();
  window->ConvertButton()->click();
  ASSERT_TRUE(WaitFor([&] { return window->Progress()->GetPos() >= 3; }, 60000));

  prompter.answers = {PromptAnswer::kNo};
  window->OnCancel();
  ASSERT_EQ(prompter.Texts().size(), 1u);
  EXPECT_EQ(prompter.Texts()[0],
            "If you close the application now your video will not be converted.\n"
            "Close it anyway?");
  EXPECT_TRUE(window->IsBusy());
  EXPECT_TRUE(window->isVisible());

  prompter.answers = {PromptAnswer::kYes};
  const auto asked = std::chrono::steady_clock::now();
  window->OnCancel();
  EXPECT_TRUE(window->Closing());
  window->OnCancel();  // a second close while closing asks nothing
  EXPECT_EQ(prompter.Texts().size(), 2u);
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }, 4000));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(3500));
  window.reset();  // waits for the worker, which has cancelled
  EXPECT_TRUE(Listing(out.path().string()).empty()) << "no partial file";
}

// The close question answered only once the run has ended behind it (the success dialog came
// and went while the question was open): Yes ends the window at once.
class LateYesPrompter : public Prompter {
 public:
  explicit LateYesPrompter(std::function<bool()> runEnded) : runEnded_(std::move(runEnded)) {}
  PromptAnswer Ask(const std::string&, PromptButtons, PromptIcon) override {
    ++asked;
    ended = WaitFor(runEnded_, 180000);
    return PromptAnswer::kYes;
  }
  bool AskProxyCredentials(const std::string&, const std::string&, ProxyCredentials&) override {
    return false;
  }
  int asked = 0;
  bool ended = false;

 private:
  std::function<bool()> runEnded_;
};

TEST_F(RunTest, YesToTheCloseQuestionAfterTheRunEndedClosesAtOnce) {
  ASSERT_TRUE(Media().ok);
  auto window = NewWindow();
  window->AddInputs({Media().shortClip});
  window->show();
  bool succeeded = false;
  WhenOpen<CSuccessDlg>([&](CSuccessDlg* dialog) {
    succeeded = true;
    dialog->reject();
  });
  window->ConvertButton()->click();
  ASSERT_TRUE(window->IsBusy());
  LateYesPrompter late([&] { return succeeded && !window->IsBusy(); });
  SetPrompter(&late);
  window->OnCancel();
  prompter.Install();
  EXPECT_EQ(late.asked, 1);
  ASSERT_TRUE(late.ended);
  EXPECT_FALSE(window->isVisible()) << "the window waits for a run that has ended";
  EXPECT_EQ(Listing(out.path().string()), std::vector<std::string>{"short.avi"});
}

// Inputs from the command line start converting by themselves: the hint to press Convert is not
// shown over the Cancel button, and no hint comes up while the success dialog is in front.
TEST_F(RunTest, CommandLineInputsStartWithoutTheConvertHintAndHintsWaitForTheSuccessDialog) {
  ASSERT_TRUE(Media().ok);
  auto window = std::make_unique<CVelmoraDlg>(settings / "Velmora.reg");
  window->AddInputs({Media().shortClip});  // before the window exists, as the command line does
  window->Create();
  window->SetOutputFolder(out.path().string());
  std::vector<std::string> hints;
  QObject::connect(window.get(), &CVelmoraDlg::hintShown,
                   [&](const QString& title) { hints.push_back(title.toStdString()); });
  for (int step = 0; step <= 3; ++step) window->OnIdle(step);
  EXPECT_TRUE(hints.empty()) << hints[0];
  std::vector<std::string> duringSuccess;
  bool closed = false;
  WhenOpen<CSuccessDlg>([&](CSuccessDlg* dialog) {
    // The dialog stays a while, its own event loop waiting for the user.
    QTimer::singleShot(400, dialog, [&, dialog] {
      duringSuccess = hints;
      closed = true;
      dialog->reject();
    });
  });
  ASSERT_TRUE(WaitFor([&] { return closed && !window->IsBusy(); }, 180000));
  EXPECT_TRUE(duringSuccess.empty()) << duringSuccess[0];
  EXPECT_EQ(Listing(out.path().string()), std::vector<std::string>{"short.avi"});
  // Back at the window: the first hint, and the second one is kept for a list the user makes.
  window->OnIdle(3);
  EXPECT_EQ(hints, std::vector<std::string>{"Step 1: Select files to convert"});
  window->AddInputs({Media().flv});
  window->OnIdle(3);
  EXPECT_EQ(hints.back(), "Step 2: Start converting");
}

TEST_F(RunTest, ProgressStagesAndTheTimeLinesHoldTheirFigures) {
  auto window = NewWindow();
  int64_t now = 1000;
  window->SetClockForTest([&] { return now; });
  window->OnStatus("Converting \"x\"");
  window->OnTaskStarted();
  struct Stage { int stage, percent, bar; };
  for (Stage s : {Stage{0, 40, 40}, Stage{1, 50, 25}, Stage{1, 99, 49}, Stage{2, 0, 50},
                  Stage{2, 51, 75}, Stage{7, 30, 30}}) {
    window->OnProgressStage(s.stage);
    window->OnProgress(s.percent);
    EXPECT_EQ(window->Progress()->GetPos(), s.bar) << s.stage << " " << s.percent;
  }
  auto shownAt = [&](int64_t elapsed, int percent) {
    window->Progress()->SetPos(percent);
    now = 1000 + elapsed;
    window->OnTimeTick();
    return window->StatusLabel()->text().toStdString();
  };
  // Before 5 s there is no estimate.
  EXPECT_EQ(shownAt(4, 50), "Converting \"x\"\nTime elapsed: 00:04\n");
  // 130 s remaining that would grow to 185 s still shows 2 min.
  EXPECT_EQ(shownAt(130, 50), "Converting \"x\"\nTime elapsed: 02:10\nTime remaining: 2 min\n");
  EXPECT_EQ(shownAt(185, 50), "Converting \"x\"\nTime elapsed: 03:05\nTime remaining: 2 min\n");
  EXPECT_EQ(window->BaseStatus(), "Converting \"x\"") << "the time lines never become the base";
  // A new task starts its estimate afresh: 20 s growing to 23 s stays 20 s, 26 s is shown.
  now = 1000;
  window->OnTaskStarted();
  EXPECT_EQ(shownAt(20, 50), "Converting \"x\"\nTime elapsed: 00:20\nTime remaining: 20 sec\n");
  EXPECT_EQ(shownAt(23, 50), "Converting \"x\"\nTime elapsed: 00:23\nTime remaining: 20 sec\n");
  EXPECT_EQ(shownAt(26, 50), "Converting \"x\"\nTime elapsed: 00:26\nTime remaining: 26 sec\n");
  window->OnTaskStopped();
  EXPECT_FALSE(window->TimeTimerActive());
}

TEST(CommandLineTest, PlainArgumentsAreInputsAndOnlyTheExactSwitchAsksForFeedback) {
  TempDir dir;
  const std::string existing = dir / "whyuninstall";
  WriteBytes(existing, "x");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
    int mode;
  };
  const std::vector<Case> cases = {
      {{"a.flv", "/v/b.mp4", "https://example.com/watch?v=1"},
       {"a.flv", "/v/b.mp4", "https://example.com/watch?v=1"}, 0},
      {{"-whyuninstall"}, {}, 1},
      {{"/whyuninstall"}, {}, 1},  // no such file at the root
      {{"-WhyUninstall"}, {}, 0},
      {{"/WhyUninstall"}, {"/WhyUninstall"}, 0},  // an absolute path, not the switch
      {{"--whyuninstall"}, {}, 0},
      {{"-x", "a.flv", "-"}, {"a.flv"}, 0},
      {{"a.flv", "-whyuninstall", "b.flv"}, {"a.flv", "b.flv"}, 1},
      {{}, {}, 0},
  };
  for (const Case& c : cases) {
    AddFilesFromCommandLine parsed = ParseCommandLine(c.args, [](const std::string& path) {
      return path != "/whyuninstall" && path != "/WhyUninstall";
    });
    EXPECT_EQ(parsed.files, c.files) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.mode, c.mode) << ::testing::PrintToString(c.args);
  }
  // A file of that name at the root is an input: the test's stand-in root is the temp folder.
  AddFilesFromCommandLine parsed = ParseCommandLine(
      {"/whyuninstall"}, [&](const std::string& path) { return path == "/whyuninstall"; });
  EXPECT_EQ(parsed.mode, 0);
  EXPECT_EQ(parsed.files, std::vector<std::string>{"/whyuninstall"});
}

TEST_F(RunTest, TheFirstRunHintsShowOnceInTheProgramsLifetime) {
  std::vector<std::string> hints;
  {
    auto window = NewWindow();
    QObject::connect(window.get(), &CVelmoraDlg::hintShown,
                     [&](const QString& title) { hints.push_back(title.toStdString()); });
    window->OnIdle(3);
    window->OnIdle(3);
    ASSERT_TRUE(Media().ok);
    window->AddInputs({Media().flv});
    window->OnIdle(3);
    window->OnIdle(3);
  }
  EXPECT_EQ(hints, (std::vector<std::string>{"Step 1: Select files to convert",
                                             "Step 2: Start converting"}));
  hints.clear();
  auto again = NewWindow();
  QObject::connect(again.get(), &CVelmoraDlg::hintShown,
                   [&](const QString& title) { hints.push_back(title.toStdString()); });
  again->OnIdle(3);
  again->AddInputs({Media().flv});
  again->OnIdle(3);
  EXPECT_TRUE(hints.empty());
}

TEST_F(RunTest, SettingsCarryToTheNextWindowAndAFailedSaveIsShownOnce) {
  {
    auto window = NewWindow();
    window->SelectFormat(3);
    window->QualitySlider()->SetPos(17);
    window->OnCancel();  // ends the window and saves
    EXPECT_TRUE(prompter.Texts().empty());
  }
  {
    auto window = NewWindow();
    EXPECT_EQ(window->FormatId(), 3);
    EXPECT_EQ(window->Settings().outputFolder, out.path().string());
    EXPECT_EQ(window->QualitySlider()->GetPos(), 17);
  }
  // A settings file that cannot be written (its folder is a file): the user hears of it once.
  const std::string blocker = settings / "not a folder";
  WriteBytes(blocker, "x");
  auto window = NewWindow();
  window->SetStoreFile(blocker + "/Velmora.reg");
  EXPECT_FALSE(window->SaveSettings());
  window->OnCancel();
  window.reset();
  std::vector<std::string> texts = prompter.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("could not be saved"), std::string::npos) << texts[0];
}

}  // namespace

namespace {

TEST_F(RunTest, LinksAndPathsComeInByPasteDropAndTheAddLinkDialog) {
  ASSERT_TRUE(Media().ok);
  auto window = NewWindow();
  const std::string link = "https://video.example.com/watch?v=abc";
  // Pasted text: a link, a file path and a line that is neither.
  QGuiApplication::clipboard()->setText(QString::fromStdString(link + "\nnot an input\n" +
                                                               Media().flv + "\n"));
  QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
  QApplication::sendEvent(window.get(), &paste);
  EXPECT_EQ(window->Inputs(), (std::vector<std::string>{link, Media().flv}));
  // Dropped text/uri-list (a file) and plain text (a link).
  QMimeData uris;
  uris.setUrls({QUrl::fromLocalFile(QString::fromStdString(Media().mp4))});
  QDragEnterEvent enterUris(QPoint(100, 150), Qt::CopyAction, &uris, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &enterUris);
  EXPECT_TRUE(enterUris.isAccepted());
  QDropEvent dropUris(QPointF(100, 150), Qt::CopyAction, &uris, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &dropUris);
  QMimeData text;
  text.setText(QStringLiteral("https://example.org/clip"));
  QDragEnterEvent enterText(QPoint(100, 150), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &enterText);
  EXPECT_TRUE(enterText.isAccepted());
  QDropEvent dropText(QPointF(100, 150), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &dropText);
  // The Add Link button's one-line dialog.
  WhenOpen<QInputDialog>([](QInputDialog* dialog) {
    dialog->setTextValue(QStringLiteral("  https://example.net/v/1  "));
    dialog->accept();
  });
  qobject_cast<QAbstractButton*>(window->Control(CNiceVelmoraDlg::kAddLinkId))->click();
  EXPECT_EQ(window->Inputs(),
            (std::vector<std::string>{link, Media().flv, Media().mp4, "https://example.org/clip",
                                      "https://example.net/v/1"}));
}

TEST_F(RunTest, AddWatchedVideoWithNoCachesSaysSoAndLeavesTheBusyState) {
  PrivateHome home;
  home.Apply();
  auto window = NewWindow();
  qobject_cast<QAbstractButton*>(window->Control(CNiceVelmoraDlg::kAddWatchedId))->click();
  ASSERT_TRUE(WaitFor([&] { return !prompter.Texts().empty(); }, 30000));
  EXPECT_EQ(prompter.Texts()[0],
            "There aren't any video files in your Temporary Internet Files folder.\n"
            "Probably you have not watched any videos recently.");
  EXPECT_FALSE(window->IsBusy());
  EXPECT_EQ(window->StatusLabel()->text().toStdString(), "Ready");
}

// A video the browser keeps behind its cache entry's header is picked, copied out under the
// name of its address, converted, and the copy goes with the emptied list; the cache stays as it was.
TEST_F(RunTest, AWatchedVideoBehindACacheHeaderIsCopiedOutAndConverted) {
  ASSERT_TRUE(Media().ok);
  PrivateHome home;
  home.Apply();
  ScopedEnv cacheHome;
  cacheHome.Set("XDG_CACHE_HOME", home.HomeDir() + "/.cache");
  // Big enough to count as a video (100 KB or more).
  const std::string video = home.HomeDir() + "/holiday.flv";
  ASSERT_TRUE(MakeMedia(video, VideoSource("640x360", "25", 3) + AudioSource(22050, 3) +
                                   FfmpegArgs{"-c:v", "flv", "-q:v", "2", "-c:a", "libmp3lame"}));
  ASSERT_GE(std::filesystem::file_size(video), 100u * 1024);
  const std::string entryBytes =
      SimpleCacheEntry("1/0/https://videos.example/clips/holiday.flv", ReadBytes(video));
  const std::string entry = home.HomeDir() + "/.cache/chromium/Default/Cache/Cache_Data/0123_0";
  std::filesystem::create_directories(std::filesystem::path(entry).parent_path());
  WriteBytes(entry, entryBytes);
  auto window = NewWindow();
  WhenOpen<CPreviewDlg>([](CPreviewDlg* dialog) {
    dialog->OnSelectAll();
    dialog->accept();
  });
  qobject_cast<QAbstractButton*>(window->Control(CNiceVelmoraDlg::kAddWatchedId))->click();
  ASSERT_TRUE(WaitFor([&] { return !window->Inputs().empty(); }, 60000))
      << "nothing was added; " << (prompter.Texts().empty() ? "" : prompter.Texts()[0]);
  const std::string copy = window->Inputs()[0];
  EXPECT_EQ(std::filesystem::path(copy).filename(), "holiday.flv");
  EXPECT_EQ(ReadBytes(copy), ReadBytes(video)) << "the video alone";
  EXPECT_EQ(window->InputList()->item(0)->text(), "holiday");

  std::vector<std::string> outputs;
  EXPECT_EQ(ConvertAndCloseSuccess(*window, &outputs), "1 file was converted.");
  EXPECT_TRUE(FileExists(out / "holiday.avi"));
  EXPECT_FALSE(std::filesystem::exists(copy)) << "the copy goes with the list";
  EXPECT_EQ(ReadBytes(entry), entryBytes) << "the cache is only read";
}

}  // namespace
