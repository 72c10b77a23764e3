// The custom combo box: opening, choosing (also the chosen item again), closing.
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include "formats/format_catalogue.h"
#include "skin/combo_box.h"
#include "skin_test_util.h"

namespace {

// Drives the custom combo box with synthetic mouse events. The fixture puts a 265 by 24 combo on a
// shown host, FillFormats adds one item per catalogue format, Open clicks the arrow and finishes
// the pop-up's unrolling, and ClickItem clicks one row of the pop-up list. The tests then read the
// pop-up's geometry, the selection, the edit line's text and icon, and the count of
// selectionChanged signals.
class ComboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    combo = new CCustomComboBox(&host);
    combo->setGeometry(15, 38, 265, 24);
    combo->Init(QColor(244, 246, 250));
    host.show();
    QApplication::processEvents();
  }

  void FillFormats() {
    FormatCatalogue catalogue;
    for (int i = 0; i < catalogue.GetFormatCount(); ++i) {
      const auto& format = catalogue.GetFormat(i);
      combo->AddItem(QString::fromUtf8(format.GetTitle()), static_cast<int>(format.GetIconId()));
    }
  }

  // AnimateTo(1000) runs far past the end of the unrolling, so callers see the pop-up at full size
  // and no longer opening.
  CListBoxDialog* Open() {
    Press(combo->ArrowButton(), QPoint(3, 3));
    Release(combo->ArrowButton(), QPoint(3, 3));
    CListBoxDialog* dialog = combo->ListDialog();
    if (dialog != nullptr) dialog->AnimateTo(1000);
    return dialog;
  }

  void ClickItem(CListBoxDialog* dialog, int row) {
    CCustomComboListBox* list = dialog->List();
    const QPoint at = list->visualItemRect(list->item(row)).center();
    // The pointer moves over the row before the press, as a real mouse would.
    Move(list->viewport(), at);
    Press(list->viewport(), at);
    Release(list->viewport(), at);
    // Lets work queued by the click run before the test looks at the combo.
    QApplication::processEvents();
  }

  HostWindow host;
  CCustomComboBox* combo;
};

TEST_F(ComboTest, InitPlacesTheTextLineAndTheArrow) {
  // With a 265-pixel width and a 24-pixel arrow area, the edit line starts at 6 and is 265 - 24 -
  // 9 = 232 wide. The 16-pixel arrow sits at x = 245.
  EXPECT_EQ(combo->EditLine()->geometry(), QRect(6, 2, 265 - 24 - 9, 20));
  EXPECT_EQ(combo->ArrowButton()->geometry(), QRect(265 - 24 + 4, 4, 16, 16));
  EXPECT_EQ(combo->GetCurSel(), -1);
}

TEST_F(ComboTest, ChoosingAnItemNotifiesEvenWhenItIsAlreadySelected) {
  FillFormats();
  QSignalSpy changed(combo, &CCustomComboBox::selectionChanged);
  for (int round = 0; round < 2; ++round) {
    CListBoxDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->IsOpening());
    // Thirteen rows of 23 pixels plus 8 give 307. The pop-up has the combo's width and starts
    // right below its 24-pixel height.
    EXPECT_EQ(dialog->height(), 13 * 23 + 8);
    EXPECT_EQ(dialog->width(), 265);
    EXPECT_EQ(dialog->geometry().topLeft(), combo->mapToGlobal(QPoint(0, 24)));
    ClickItem(dialog, 8);
    // The second round picks the same row 8 again, and the count must still rise.
    ASSERT_EQ(changed.count(), round + 1);
    EXPECT_EQ(changed.last().at(0).toInt(), 8);
    EXPECT_EQ(combo->GetCurSel(), 8);
    EXPECT_EQ(combo->EditLine()->Text(), "MP4 for iPod/PSP (MPEG4 + AAC)");
    EXPECT_EQ(combo->EditLine()->IconId(), 142);
    EXPECT_FALSE(combo->IsDroppedDown()) << "a choice closes the list";
  }
}

TEST_F(ComboTest, SecondClickOnTheArrowOrTheLineClosesWithoutChoosing) {
  FillFormats();
  combo->SetCurSel(2);
  QSignalSpy changed(combo, &CCustomComboBox::selectionChanged);
  // The press reaches the open pop-up first, as the window system routes it.
  for (QWidget* target : {static_cast<QWidget*>(combo->ArrowButton()),
                          static_cast<QWidget*>(combo->EditLine())}) {
    // Closing deletes the pop-up: a guarded pointer turns null instead of dangling.
    QPointer<CListBoxDialog> dialog = Open();
    ASSERT_NE(dialog, nullptr);
    const QPoint global = target->mapToGlobal(QPoint(5, 5));
    // The press goes to the pop-up at the point lying over the arrow or edit line, converted
    // through global coordinates.
    Press(dialog, dialog->mapFromGlobal(global));
    QApplication::processEvents();
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_TRUE(dialog == nullptr || !dialog->isVisible());
  }
  // The same through the arrow's own notification while the list is open.
  ASSERT_NE(Open(), nullptr);
  combo->ToggleList();
  QApplication::processEvents();
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(combo->GetCurSel(), 2);
}

TEST_F(ComboTest, EmptyListOpensEightPixelsHighAndClosesOnTheFirstClick) {
  QSignalSpy changed(combo, &CCustomComboBox::selectionChanged);
  CListBoxDialog* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  // With no rows, only the fixed 8 of 13 * 23 + 8 remain.
  EXPECT_EQ(dialog->height(), 8);
  Press(dialog->List()->viewport(), QPoint(0, 0));
  QApplication::processEvents();
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(ComboTest, OpeningUnrollsOverTwentyMilliseconds) {
  FillFormats();
  Press(combo->ArrowButton(), QPoint(3, 3));
  CListBoxDialog* dialog = combo->ListDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsOpening());
  dialog->AnimateTo(10);
  // Halfway through the 20 ms, the height is 50 * 307 / 100 = 153 in integer division.
  EXPECT_EQ(dialog->height(), 50 * (13 * 23 + 8) / 100);
  EXPECT_TRUE(dialog->IsOpening());
  dialog->AnimateTo(20);
  EXPECT_FALSE(dialog->IsOpening());
  // Once open, the list sits 3 pixels inside the pop-up, 265 - 8 = 257 wide and 299 high.
  EXPECT_EQ(dialog->List()->geometry(), QRect(3, 3, 265 - 8, 13 * 23));
}

TEST_F(ComboTest, TextStartsAfterTheIconOnlyWhenThereIsOne) {
  combo->AddItem("Same as original", 0);
  combo->AddItem("AVI", 139);
  combo->SetCurSel(0);
  // Icon id 0 counts as no icon, so the text starts at 4. With an icon it starts 20 pixels later,
  // at 24.
  EXPECT_EQ(combo->EditLine()->TextLeft(), 4);
  combo->SetCurSel(1);
  EXPECT_EQ(combo->EditLine()->TextLeft(), 24);
  combo->SetCurSel(-1);
  EXPECT_EQ(combo->EditLine()->Text(), "");
}

}  // namespace
