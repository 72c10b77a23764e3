// A picture of the core (24-bit BGR rows) as a Qt image.
#pragma once

#include <QImage>

#include "media/file_facts.h"

inline QImage BoxToImage(const StillPicture& picture) {
  if (picture.IsEmpty()) return {};
  return QImage(picture.bgr.data(), picture.width, picture.height, picture.width * 3,
                QImage::Format_BGR888)
      .convertToFormat(QImage::Format_RGB32);
}
