// The skin's colours and fonts: every skinned control takes its colours from here.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QString>

namespace skin {

inline const QColor kBackground(31, 33, 35);          // dialogs and static controls
inline const QColor kDialogOutline(200, 200, 200);    // the cut-corner dialog's outline
inline const QColor kButtonText(255, 255, 255);
inline const QColor kLabelText(255, 255, 255);
inline const QColor kSliderCaption(0, 0, 0);
inline const QColor kTabCurrentText(62, 158, 220);
inline const QColor kTabOtherText(205, 233, 253);
inline const QColor kListNormal(242, 245, 249);
inline const QColor kListSelected(203, 208, 245);
inline const QColor kListText(0, 0, 0);
inline const QColor kComboText(0, 0, 0);
inline const QColor kPopupBackground(37, 37, 37);
inline const QColor kPopupOutline(255, 255, 255);
inline const QColor kPopupFill(0, 0, 0);
inline const QColor kPopupHot(101, 104, 122);
inline const QColor kPopupHotText(255, 255, 255);
inline const QColor kPopupText(182, 236, 255);
inline const QColor kLinkNormal(0, 0, 255);
inline const QColor kLinkHover(255, 0, 0);
inline const QColor kLinkPressed(200, 0, 225);
inline const QColor kBalloonFill(250, 250, 252);
inline const QColor kBalloonEdge(118, 128, 140);
inline const QColor kBalloonTitle(24, 28, 34);
inline const QColor kBalloonText(48, 54, 62);
inline const QColor kBalloonInfo(62, 158, 220);

// A font by face name and size in points (Windows sizes: 9 points is 12 pixels at 96 dpi).
inline QFont PointFont(const QString& face, double points, bool bold = false) {
  QFont font(face);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// A font by face name and character height in pixels.
inline QFont PixelFont(const QString& face, int pixels, int weight = 400) {
  QFont font(face);
  font.setPixelSize(pixels);
  font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
  return font;
}

// A font by character-cell height in pixels (ascent plus descent), as window fonts are given:
// the largest size whose line height does not exceed the cell.
inline QFont CellFont(const QString& face, int height, int weight = 400) {
  QFont font = PixelFont(face, height, weight);
  for (int pixels = height; pixels > 6; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).height() <= height) break;
  }
  return font;
}

}  // namespace skin
