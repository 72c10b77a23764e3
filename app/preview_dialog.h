// The "Add Watched Videos" dialog: the videos the web browser played recently, with thumbnails
// and live previews, to pick from (OK hands back the paths of the picked rows) or to delete from
// the browser's cache (Clear Videos, only ever inside the cache folders). One object per showing.
// Interface thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/receiver.h"
#include "skin/dialogs.h"

class CNiceButton;
class CNiceLabel;
class CPreviewListBox;

// A white card with a 2-pixel light grey rim, the frame around the list.
class CCustomPanel : public QWidget {
  Q_OBJECT

 public:
  explicit CCustomPanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class CPreviewDlg : public CNiceDialog {
  Q_OBJECT

 public:
  static constexpr int kSystemMenuLimit = 30;

  explicit CPreviewDlg(QWidget* parent = nullptr);

  // The rows, in the order given; set before showing.
  void SetRecords(const std::vector<WatchedVideo>& records);
  // The rows and the cache folders of a finished search.
  void SetVideoList(const WatchedVideoList& list);
  // The only folders Clear Videos may delete in (the user's browser caches unless set).
  void SetCacheFolders(std::vector<std::string> folders) { cacheFolders_ = std::move(folders); }
  // Runs the dialog modally; QDialog::Accepted after OK.
  int DoModal() { return exec(); }
  // The paths of the rows picked with OK; empty after Cancel or Clear Videos.
  const std::vector<std::string>& GetSelectedPaths() const;
  // The records of those paths: a video behind a cache entry's header (videoOffset above 0) has
  // to be copied out (CopyCachedVideo) before a whole-file reader can convert it.
  std::vector<WatchedVideo> GetSelectedVideos() const;

  void OnSelectAll();
  void OnUnselectAll();
  // Asks first; on Yes deletes the file of every row and closes as cancelled.
  void OnClearVideos();

  CPreviewListBox* List() const { return list_; }
  QWidget* FramePanel() const { return frame_; }
  CNiceButton* SelectAllButton() const { return selectAll_; }
  CNiceButton* UnselectAllButton() const { return unselectAll_; }
  CNiceButton* ClearVideosButton() const { return clearVideos_; }
  CNiceButton* OkButton() const { return ok_; }
  CNiceButton* CancelButton() const { return cancel_; }
  CNiceLabel* TitleLabel() const { return title_; }
  CNiceLabel* DescriptionLabel() const { return description_; }

 public slots:
  void accept() override;
  void done(int result) override;

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  CNiceButton* AddButton(const QString& text, const QRect& rect);

  CPreviewListBox* list_;
  CCustomPanel* frame_;
  CNiceButton* selectAll_;
  CNiceButton* unselectAll_;
  CNiceButton* ok_;
  CNiceButton* cancel_;
  CNiceButton* clearVideos_;
  CNiceLabel* description_;
  CNiceLabel* title_;
  std::optional<std::vector<std::string>> cacheFolders_;
};
