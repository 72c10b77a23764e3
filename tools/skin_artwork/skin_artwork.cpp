// Draws every PNG image of the skin and writes them, with a resource list for rcc, into a folder.
// Usage: skin-artwork OUTDIR   (writes OUTDIR/<id>.png and OUTDIR/skin.qrc)
// All artwork is drawn here from geometry and text; the output is reproducible.
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include <QConicalGradient>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

namespace {

// The skin's palette. Panels are light cards on the dark window; info boxes are dark insets.
const QColor kBack(31, 33, 35);
// Top colour of the band at the head of the window background, which fades into kBack over 86
// pixels.
const QColor kChromeTop(43, 46, 50);
// The accent shades fill the blue gradients: Hi at the top or start, Lo at the bottom or end.
// Plain kAccent is used for flat fills, badges and focus borders.
const QColor kAccentHi(86, 178, 236);
const QColor kAccent(62, 158, 220);
const QColor kAccentLo(30, 104, 164);
// Neutral button colours. Normal faces run from Hi to Lo; hover faces use lighter copies of both.
const QColor kGraphiteHi(92, 99, 109);
const QColor kGraphiteLo(56, 61, 68);
const QColor kPanel(244, 246, 250);
const QColor kPanelBorder(204, 210, 218);
const QColor kInk(38, 43, 50);
// Bottom colour of the InfoBox gradient, whose top is a slightly lighter grey.
const QColor kInsetFill(46, 50, 56);
const QColor kInsetEdge(24, 26, 29);
const QColor kMuted(128, 136, 146);

// Every drawn image, keyed by id. The id becomes the PNG's file name, and std::map's key order
// fixes the order of entries in skin.qrc. Writing an id twice keeps the later image. Crop reads
// entries already stored here, so the order in which they are added matters.
std::map<int, QImage> images;

// Premultiplied ARGB, cleared to transparent, so any pixel left unpainted is fully see-through in
// the saved PNG.
QImage NewImage(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

void Begin(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// Sizes are set in pixels, not points, so text has the same pixel height in every image. Hinting
// is switched off, so glyph outlines are not snapped to the pixel grid.
QFont Font(int pixels, bool bold = false, const char* face = "Arial") {
  QFont f(face);
  f.setPixelSize(pixels);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// The gradient varies along y only, so every column of a shape filled with it gets the same
// colours.
QLinearGradient Vertical(double top, double bottom, QColor a, QColor b) {
  QLinearGradient g(0, top, 0, bottom);
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  return g;
}

QColor Lighter(QColor c, int percent) { return c.lighter(percent); }

// A rounded button face: vertical gradient, a fine border and a highlight under the top edge.
// Every column between the corner radii is identical, so three-slice stretching shows no seam.
QImage Pill(int w, int h, QColor top, QColor bottom, double radius, bool sunken = false) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  // The half-pixel offset puts a 1-pixel pen on pixel centres, so the border covers whole pixels
  // instead of being smeared over two; later shapes use the same offset.
  QRectF r(0.5, 0.5, w - 1.0, h - 1.0);
  p.setPen(QPen(QColor(0, 0, 0, 110), 1));
  // A sunken face draws the gradient from bottom to top and gets no highlight line.
  p.setBrush(Vertical(0, h, sunken ? bottom : top, sunken ? top : bottom));
  p.drawRoundedRect(r, radius, radius);
  if (!sunken) {
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    // The highlight runs only between the corner radii, so it stays inside the rounded outline.
    p.drawLine(QPointF(radius, 1.5), QPointF(w - radius, 1.5));
  }
  return img;
}

// A light card with a header band; the band holds the step header image.
QImage Panel(int w, int h) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  QRectF r(0.5, 0.5, w - 1.0, h - 1.0);
  QPainterPath card;
  // The card is filled first; the header band is then clipped to it so the band's top corners
  // follow the rounding; the border is drawn last, over the band's edges.
  card.addRoundedRect(r, 9, 9);
  p.fillPath(card, kPanel);
  p.save();
  p.setClipPath(card);
  // Band 34 pixels high, with a 4-pixel accent strip at its left and a rule under it at y 34.5.
  p.fillRect(QRectF(0, 0, w, 34), Vertical(0, 34, QColor(252, 253, 255), QColor(234, 238, 244)));
  p.fillRect(QRectF(0, 0, 4, 34), kAccent);
  p.setPen(QColor(218, 223, 230));
  p.drawLine(QPointF(1, 34.5), QPointF(w - 1, 34.5));
  p.restore();
  p.setPen(QPen(kPanelBorder, 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(card);
  return img;
}

// "n  Title" in the header band: a numbered badge and the step's title, on transparency.
QImage Header(int w, int h, int step, const QString& title, const QString& hint) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  // The badge is a circle as wide as the image is high, with the step number centred in it.
  p.drawEllipse(QRectF(0, 0, h, h));
  p.setPen(Qt::white);
  p.setFont(Font(10, true));
  p.drawText(QRectF(0, 0, h, h), Qt::AlignCenter, QString::number(step));
  p.setPen(kInk);
  QFont f = Font(12, true);
  p.setFont(f);
  // The title box starts 7 pixels right of the badge and reaches one pixel above and below the
  // image, so vertical centring uses h + 2 rows.
  QRectF textBox(h + 7, -1, w - h - 7, h + 2);
  QRectF used;
  // drawText reports the rectangle the title actually took. The hint starts 10 pixels after its
  // right edge, so it follows titles of any length.
  p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, title, &used);
  if (!hint.isEmpty()) {
    p.setPen(kMuted);
    p.setFont(Font(11));
    p.drawText(QRectF(used.right() + 10, -1, w, h + 2), Qt::AlignLeft | Qt::AlignVCenter, hint);
  }
  return img;
}

// A dark inset box with a small caption at its top (the white labels sit below the caption).
QImage InfoBox(int w, int h, const QString& caption) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  QRectF r(0.5, 0.5, w - 1.0, h - 1.0);
  p.setPen(QPen(kInsetEdge, 1));
  p.setBrush(Vertical(0, h, QColor(54, 59, 66), kInsetFill));
  p.drawRoundedRect(r, 6, 6);
  // With an empty caption only the box is drawn, as for image 272.
  if (caption.isEmpty()) return img;
  p.setPen(QColor(138, 192, 230));
  p.setFont(Font(9, true));
  // Caption in a 12-pixel strip from y 4 with 7-pixel side margins; the faint rule at 17.5
  // separates it from the labels below.
  p.drawText(QRectF(7, 4, w - 14, 12), Qt::AlignLeft | Qt::AlignVCenter, caption);
  p.setPen(QColor(255, 255, 255, 28));
  p.drawLine(QPointF(7, 17.5), QPointF(w - 7, 17.5));
  return img;
}

QImage ListFrame(int w, int h, QColor edge) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  p.setPen(QPen(edge, 1));
  p.setBrush(QColor(242, 245, 249));
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1.0, h - 1.0), 4, 4);
  p.setPen(QColor(0, 0, 0, 30));
  // A dark line one pixel inside the top edge, 3 pixels in from each side, reads as an inner
  // shadow.
  p.drawLine(QPointF(3, 1.5), QPointF(w - 3, 1.5));
  return img;
}

QImage Folder(int w, int h) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  // The folder body is 15 pixels high and centred: for h = 25, top is 5. The tab sits 2 pixels
  // above the body at the left, and simplified() merges both rounded rectangles into one outline.
  double top = (h - 15) / 2.0;
  QPainterPath back;
  back.addRoundedRect(QRectF(0.5, top, w - 1.0, 14.5), 2, 2);
  back.addRoundedRect(QRectF(0.5, top - 2, 8, 5), 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(226, 166, 52));
  p.drawPath(back.simplified());
  // The lighter front flap starts 3 pixels below the back, so the back shows as a rim along the
  // top.
  p.setBrush(Vertical(top + 3, top + 15, QColor(252, 204, 96), QColor(236, 176, 58)));
  p.drawRoundedRect(QRectF(0.5, top + 3, w - 1.0, 11.5), 2, 2);
  return img;
}

QImage Background(int w, int h) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  p.fillRect(img.rect(), kBack);
  p.fillRect(QRect(0, 0, w, 86), Vertical(0, 86, kChromeTop, kBack));
  // The rule's colour is kAccent's components, with alpha 0 at both ends and 150 between 20% and
  // 80% of its length.
  QLinearGradient rule(20, 0, w - 20, 0);
  rule.setColorAt(0, QColor(62, 158, 220, 0));
  rule.setColorAt(0.2, QColor(62, 158, 220, 150));
  rule.setColorAt(0.8, QColor(62, 158, 220, 150));
  rule.setColorAt(1, QColor(62, 158, 220, 0));
  // The rule is drawn 1 pixel high at y 82 with 20-pixel margins; the footer draws the same rule
  // again at y 596.
  p.fillRect(QRectF(20, 82, w - 40, 1), rule);
  // Preview bezel: the player window covers the screen; the seek bar and buttons sit below.
  p.setPen(QPen(QColor(62, 67, 74), 1));
  p.setBrush(Vertical(88, 270, QColor(38, 41, 45), QColor(27, 29, 31)));
  // The bezel spans x 522.5 to 749.5 and y 88.5 to 269.5. The black screen inside it is 7 pixels
  // from the bezel's left edge and 6 from its top.
  p.drawRoundedRect(QRectF(522.5, 88.5, 227, 181), 8, 8);
  p.setPen(QPen(QColor(0, 0, 0), 1));
  p.setBrush(QColor(10, 11, 12));
  p.drawRect(QRectF(529.5, 94.5, 213, 121));
  p.setPen(QColor(110, 118, 128));
  p.setFont(Font(10, true));
  // The label is right-aligned so it ends 27 pixels from the right edge, just above the bezel.
  p.drawText(QRectF(0, 70, w - 27, 14), Qt::AlignRight | Qt::AlignVCenter, "PREVIEW");
  // A soft well under the round Convert button.
  QRadialGradient well(630, 362, 92);
  well.setColorAt(0, QColor(62, 158, 220, 40));
  well.setColorAt(0.82, QColor(62, 158, 220, 18));
  well.setColorAt(1, QColor(62, 158, 220, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(well);
  p.drawEllipse(QPointF(630, 362), 92, 92);
  // Footer.
  p.fillRect(QRectF(20, 596, w - 40, 1), rule);
  p.setPen(kMuted);
  p.setFont(Font(11));
  p.drawText(QRectF(20, 606, w - 40, 30), Qt::AlignLeft | Qt::AlignVCenter,
             "Tip: drop video files onto the list to add them.");
  // Same rectangle as the tip above, but right-aligned, so the two texts share one line at
  // opposite ends.
  p.drawText(QRectF(20, 606, w - 40, 30), Qt::AlignRight | Qt::AlignVCenter,
             "Velmora batch video converter");
  return img;
}

QImage Logo(int size) {
  QImage img = NewImage(size, size);
  QPainter p(&img);
  Begin(p);
  // The face is inset 2 pixels so that its border and antialiasing stay inside the image.
  QRectF r(2, 2, size - 4, size - 4);
  QLinearGradient g(0, 0, size, size);
  g.setColorAt(0, kAccentHi);
  g.setColorAt(1, kAccentLo);
  p.setPen(QPen(QColor(0, 0, 0, 120), 1));
  p.setBrush(g);
  p.drawRoundedRect(r, 14, 14);
  // Film perforations down both sides.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 70));
  for (int i = 0; i < 5; ++i) {
    // Five holes on each side, at y 9, 19.5, 30, 40.5 and 51. For size 64 the last ends at 57,
    // inside the face.
    double y = 9 + i * 10.5;
    p.drawRoundedRect(QRectF(7, y, 5, 6), 1.5, 1.5);
    p.drawRoundedRect(QRectF(size - 12, y, 5, 6), 1.5, 1.5);
  }
  // A turning arrow around a play triangle: "convert".
  QPointF c(size / 2.0, size / 2.0);
  p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  QRectF arc(c.x() - 16, c.y() - 16, 32, 32);
  // Qt arc angles are in sixteenths of a degree, counted counter-clockwise from three o'clock. The
  // arc starts at 40° and sweeps 250°, so it ends at 290°.
  p.drawArc(arc, 40 * 16, 250 * 16);
  double a = (40 + 250) * M_PI / 180.0;
  // The arc's end point at 290°, with y negated because screen y grows downward; the arrowhead is
  // placed there.
  QPointF tip(c.x() + 16 * std::cos(a), c.y() - 16 * std::sin(a));
  QPolygonF head{tip + QPointF(-5, -4), tip + QPointF(5, -1), tip + QPointF(-1, 6)};
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(head);
  p.drawPolygon(QPolygonF{c + QPointF(-5, -8), c + QPointF(9, 0), c + QPointF(-5, 8)});
  return img;
}

QImage Title(int w, int h) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  p.setPen(Qt::white);
  p.setFont(Font(30, true));
  p.drawText(QRectF(6, 0, w, 32), Qt::AlignLeft | Qt::AlignVCenter, "Velmora");
  p.setPen(QColor(140, 186, 220));
  p.setFont(Font(12));
  p.drawText(QRectF(8, 32, w, 16), Qt::AlignLeft | Qt::AlignVCenter,
             "Batch video converter");
  return img;
}

// A glyph button of the title bar: transparent at rest, a face on hover and press.
QImage TitleButton(int w, int h, QColor face, bool close) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  // A transparent face skips the fill, so the resting button shows only its glyph.
  if (face.alpha() > 0) {
    QPainterPath path;
    // The rectangle spans y -8 to h - 2. Its top corners fall outside the image, so only the
    // bottom corners show rounded, and 2 pixels stay clear below.
    path.addRoundedRect(QRectF(0, -8, w, h + 8 - 2), 6, 6);
    p.fillPath(path, face);
  }
  p.setPen(QPen(QColor(222, 226, 232), 1.6, Qt::SolidLine, Qt::RoundCap));
  // The glyph's centre is raised by one pixel.
  QPointF c(w / 2.0, h / 2.0 - 1);
  if (close) {
    p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
    p.drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));
  } else {
    p.drawLine(c + QPointF(-6, 4), c + QPointF(6, 4));
  }
  return img;
}

QImage RoundGlyphButton(int w, int h, QColor top, QColor bottom, const QString& glyph) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  // The circle's diameter is h - 2, centred horizontally and 1 pixel from the top. For 39 x 25
  // that is 23 pixels wide, starting at x 8.
  double d = h - 2;
  QRectF circle((w - d) / 2.0, 1, d, d);
  p.setPen(QPen(QColor(0, 0, 0, 140), 1));
  p.setBrush(Vertical(1, h - 1, top, bottom));
  p.drawEllipse(circle);
  p.setPen(Qt::white);
  p.setFont(Font(15, true));
  p.drawText(circle, Qt::AlignCenter, glyph);
  return img;
}

enum class Glyph { Play, Stop };

QImage MediaButton(int w, int h, QColor top, QColor bottom, Glyph glyph) {
  // The glyph is painted on top of an ordinary pill face of radius 5.
  QImage img = Pill(w, h, top, bottom, 5);
  QPainter p(&img);
  Begin(p);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  QPointF c(w / 2.0, h / 2.0);
  if (glyph == Glyph::Play) {
    p.drawPolygon(QPolygonF{c + QPointF(-3.5, -6), c + QPointF(6, 0), c + QPointF(-3.5, 6)});
  } else {
    p.drawRoundedRect(QRectF(c.x() - 5, c.y() - 5, 10, 10), 1.5, 1.5);
  }
  return img;
}

QImage ProgressTrack(int w, int h) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  p.setPen(QPen(QColor(64, 69, 76), 1));
  p.setBrush(Vertical(0, h, QColor(16, 17, 19), QColor(30, 32, 35)));
  // A corner radius of h / 2 - 1 makes a capsule: for h = 20, radius 9 on a 19-pixel-high
  // rectangle.
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1.0, h - 1.0), h / 2.0 - 1, h / 2.0 - 1);
  return img;
}

// The fill of the progress bar: a start cap, a striped tile that repeats seamlessly, an end cap.
enum class FillPart { Start, Tile, End };

// Start and End are cut from one capsule wider than the image. Start's shape runs from x = inset
// to 2w beyond it, so only its left cap shows. End's shape runs from -w to inset before the right
// edge, so only its right cap shows. Tile is a plain band. For h = 20, the bar is 14 pixels with
// caps of radius 7.
QImage ProgressFill(int w, int h, FillPart part) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  const double inset = 3;
  const double bar = h - 2 * inset;
  QPainterPath shape;
  if (part == FillPart::Start) {
    shape.addRoundedRect(QRectF(inset, inset, w * 2.0, bar), bar / 2, bar / 2);
  } else if (part == FillPart::End) {
    shape.addRoundedRect(QRectF(-w, inset, 2.0 * w - inset, bar), bar / 2, bar / 2);
  } else {
    shape.addRect(QRectF(0, inset, w, bar));
  }
  p.setClipPath(shape);
  p.fillRect(img.rect(), Vertical(inset, h - inset, kAccentHi, kAccentLo));
  if (part == FillPart::Tile) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 36));
    // Stripes are drawn at x = -w, 0 and w. Each slants w to the right from bottom to top, so what
    // is cut off at one edge reappears at the other, and tiles placed side by side join without a
    // seam.
    for (int x = -w; x <= w; x += w) {
      p.drawPolygon(QPolygonF{QPointF(x, h), QPointF(x + w / 2.0, h), QPointF(x + w, 0),
                              QPointF(x + w / 2.0, 0)});
    }
  }
  // A gloss over the upper part of the bar, still clipped to the shape: bar / 2 - 1, which is 6
  // pixels for a 14-pixel bar.
  p.fillRect(QRectF(0, inset, w, bar / 2 - 1), QColor(255, 255, 255, 40));
  return img;
}

QImage Track(int w, int h, QColor top, QColor bottom, bool roundLeft) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  // This uses the same trick as ProgressFill. roundLeft keeps the left cap of a double-width
  // capsule; otherwise the capsule starts at -w and only its right cap shows.
  QRectF r = roundLeft ? QRectF(0.5, 0.5, w * 2.0, h - 1.0) : QRectF(-w, 0.5, w * 2.0 - 0.5, h - 1.0);
  p.setPen(QPen(QColor(0, 0, 0, 60), 1));
  p.setBrush(Vertical(0, h, top, bottom));
  p.drawRoundedRect(r, h / 2.0 - 0.5, h / 2.0 - 0.5);
  return img;
}

QImage Thumb(int d, QColor ring) {
  QImage img = NewImage(d, d);
  QPainter p(&img);
  Begin(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 50));
  // The shadow is the same circle moved 0.8 pixels down.
  p.drawEllipse(QRectF(1, 1.8, d - 2, d - 2));
  // For d above 14 the ring pen is 2, the margin 1.5 and the centre dot 5. For the 12-pixel thumbs
  // they are 1.5, 1 and 3.5.
  p.setPen(QPen(ring, d > 14 ? 2.0 : 1.5));
  p.setBrush(Vertical(0, d, QColor(255, 255, 255), QColor(222, 227, 234)));
  double m = d > 14 ? 1.5 : 1.0;
  p.drawEllipse(QRectF(m, m, d - 2 * m, d - 2 * m - 0.8));
  p.setPen(Qt::NoPen);
  p.setBrush(ring);
  double c = d > 14 ? 5 : 3.5;
  p.drawEllipse(QRectF((d - c) / 2, (d - c) / 2 - 0.4, c, c));
  return img;
}

QImage Tab(int w, int h, QColor top, QColor bottom, QColor edge) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  QPainterPath path;
  // The path reaches 8 pixels below the image and is clipped at h, so only the top corners are
  // rounded and the bottom edge stays open.
  path.addRoundedRect(QRectF(0.5, 0.5, w - 1.0, h + 8.0), 6, 6);
  p.setClipRect(QRectF(0, 0, w, h));
  p.setPen(QPen(edge, 1));
  p.setBrush(Vertical(0, h, top, bottom));
  p.drawPath(path);
  return img;
}

QImage ComboFrame(int w, int h, QColor edge) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  p.setPen(QPen(edge, 1));
  p.setBrush(Vertical(0, h, QColor(255, 255, 255), QColor(238, 241, 246)));
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1.0, h - 1.0), 5, 5);
  // The arrow's well on the right, separated by a fine line.
  return img;
}

QImage ComboArrow(int w, int h) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Begin(p);
  p.setPen(QPen(QColor(70, 78, 90), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // A chevron 2.5 pixels from each side and 3 from the top and bottom, with round caps and joins.
  p.drawPolyline(QPolygonF{QPointF(2.5, 3), QPointF(w / 2.0, h - 3), QPointF(w - 2.5, 3)});
  return img;
}

QImage Separator(int w, int h, QColor c) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  // No render hints are set here. The 1-pixel line starts at y = h / 2 - 0.5, which is a whole
  // pixel row for odd h such as 3. Its alpha fades from 0 at both ends to full at the middle.
  QLinearGradient g(0, 0, w, 0);
  g.setColorAt(0, QColor(c.red(), c.green(), c.blue(), 0));
  g.setColorAt(0.5, c);
  g.setColorAt(1, QColor(c.red(), c.green(), c.blue(), 0));
  p.fillRect(QRectF(0, h / 2.0 - 0.5, w, 1), g);
  return img;
}

// The round Convert button. frame < 0: the still picture; otherwise the busy picture with a
// comet turning clockwise, one twelfth of a turn per frame.
enum class Press { Normal, Hover, Pressed };

// The picture is 160 pixels square and centred at (80, 80). Pressed moves the face, gloss and
// label 1 pixel right and down, leaving the outer ring in place.
QImage ConvertButton(Press state, int frame) {
  const int size = 160;
  QImage img = NewImage(size, size);
  QPainter p(&img);
  Begin(p);
  QPointF c(80, 80);
  double shift = state == Press::Pressed ? 1 : 0;
  // Outer metal ring.
  QLinearGradient ring(0, 2, 0, 158);
  ring.setColorAt(0, QColor(96, 103, 112));
  ring.setColorAt(1, QColor(28, 30, 33));
  p.setPen(QPen(QColor(0, 0, 0, 160), 1));
  p.setBrush(ring);
  p.drawEllipse(c, 78, 78);
  p.setBrush(QColor(20, 22, 24));
  p.setPen(Qt::NoPen);
  // A dark groove of radius 70 inside the ring of radius 78, around the face of radius 63.
  p.drawEllipse(c, 70, 70);
  // Face.
  QColor hi = frame < 0 ? kAccentHi : QColor(236, 132, 74);
  QColor lo = frame < 0 ? kAccentLo : QColor(170, 62, 34);
  if (state == Press::Hover) {
    hi = hi.lighter(115);
    lo = lo.lighter(118);
  } else if (state == Press::Pressed) {
    hi = hi.darker(112);
    lo = lo.darker(110);
  }
  // The gradient's centre sits above the middle, at y 52, with radius 90, so the face is brightest
  // near its top.
  QRadialGradient face(QPointF(80, 52 + shift), 90);
  face.setColorAt(0, hi);
  face.setColorAt(1, lo);
  p.setBrush(face);
  p.setPen(QPen(QColor(0, 0, 0, 140), 1));
  p.drawEllipse(c + QPointF(shift, shift), 63, 63);
  // Gloss.
  QLinearGradient gloss(0, 18, 0, 82);
  gloss.setColorAt(0, QColor(255, 255, 255, state == Press::Pressed ? 50 : 90));
  gloss.setColorAt(1, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(gloss);
  p.drawEllipse(QRectF(30 + shift, 20 + shift, 100, 58));
  // Label and symbol.
  p.translate(shift, shift);
  p.setBrush(Qt::white);
  if (frame < 0) {
    p.drawPolygon(QPolygonF{QPointF(70, 44), QPointF(94, 58), QPointF(70, 72)});
    p.setPen(Qt::white);
    p.setFont(Font(22, true));
    p.drawText(QRectF(20, 80, 120, 30), Qt::AlignCenter, "Convert");
  } else {
    p.drawRoundedRect(QRectF(70, 46, 20, 20), 3, 3);
    p.setPen(Qt::white);
    p.setFont(Font(22, true));
    p.drawText(QRectF(20, 80, 120, 30), Qt::AlignCenter, "Cancel");
  }
  p.resetTransform();
  if (frame >= 0) {
    // Frame 0 puts the head at twelve o'clock and frame 3 at three o'clock, so the head moves
    // clockwise. The conical gradient runs counter-clockwise from the head and fades out by 0.35
    // of a turn, so the tail trails behind the head.
    double head = 90.0 - frame * 30.0;  // degrees, counter-clockwise from three o'clock
    QConicalGradient comet(c, head);
    comet.setColorAt(0, QColor(255, 236, 200));
    comet.setColorAt(0.35, QColor(255, 170, 90, 0));
    comet.setColorAt(1, QColor(255, 170, 90, 0));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(comet), 5));
    p.drawEllipse(c, 74, 74);
    double a = head * M_PI / 180.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 246, 226));
    // A bright dot at the head on the ring of radius 74, with y negated for screen coordinates.
    p.drawEllipse(c + QPointF(74 * std::cos(a), -74 * std::sin(a)), 4, 4);
  }
  return img;
}

// Format icons, drawn on a 72-unit grid and reduced to 18 x 18.
QImage Icon(const std::function<void(QPainter&)>& draw) {
  QImage img = NewImage(18, 18);
  QPainter p(&img);
  Begin(p);
  // Scaling by 18/72 = 0.25 maps the 72-unit grid onto 18 pixels, so a 3-unit pen is 0.75 pixels
  // wide.
  p.scale(18.0 / 72.0, 18.0 / 72.0);
  draw(p);
  return img;
}

void Document(QPainter& p) {
  QPainterPath page;
  // A page outline whose top-right corner is cut 16 units each way, for the folded corner drawn
  // after it.
  page.moveTo(12, 4);
  page.lineTo(46, 4);
  page.lineTo(62, 20);
  page.lineTo(62, 68);
  page.lineTo(12, 68);
  page.closeSubpath();
  p.setPen(QPen(QColor(90, 98, 110), 3));
  p.setBrush(QColor(250, 251, 253));
  p.drawPath(page);
  p.setBrush(QColor(214, 220, 228));
  p.drawPolygon(QPolygonF{QPointF(46, 4), QPointF(46, 20), QPointF(62, 20)});
}

void MovieDocument(QPainter& p) {
  Document(p);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccentLo);
  p.drawRect(QRectF(18, 30, 38, 28));
  p.setBrush(Qt::white);
  for (int i = 0; i < 4; ++i) {
    // Four pairs of holes, 9 units apart, along the top and bottom of the film strip.
    p.drawRect(QRectF(21 + i * 9, 33, 5, 4));
    p.drawRect(QRectF(21 + i * 9, 51, 5, 4));
  }
  p.setBrush(kAccentHi);
  p.drawRect(QRectF(20, 40, 34, 8));
}

void MusicDocument(QPainter& p, QColor note) {
  Document(p);
  p.setPen(Qt::NoPen);
  p.setBrush(note);
  p.drawEllipse(QRectF(19, 48, 14, 11));
  p.drawEllipse(QRectF(39, 44, 14, 11));
  p.drawRect(QRectF(29, 24, 4, 30));
  p.drawRect(QRectF(49, 20, 4, 30));
  // The beam that joins the tops of the two stems.
  p.drawPolygon(QPolygonF{QPointF(29, 24), QPointF(53, 19), QPointF(53, 27), QPointF(29, 32)});
}

void FilmReel(QPainter& p) {
  p.setPen(QPen(QColor(24, 70, 110), 3));
  p.setBrush(Vertical(4, 68, kAccentHi, kAccentLo));
  p.drawEllipse(QPointF(34, 34), 30, 30);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 30, 40));
  for (int i = 0; i < 5; ++i) {
    // Five holes 72° apart, starting at the top, each 17 units from the centre.
    double a = (90 + i * 72) * M_PI / 180.0;
    p.drawEllipse(QPointF(34 + 17 * std::cos(a), 34 - 17 * std::sin(a)), 7.5, 7.5);
  }
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(34, 34), 4, 4);
  p.setPen(QPen(QColor(40, 44, 50), 6));
  p.drawLine(QPointF(50, 62), QPointF(70, 62));
}

void PlayerLogo(QPainter& p) {
  p.setPen(QPen(QColor(150, 70, 10), 3));
  QRadialGradient g(QPointF(28, 24), 44);
  g.setColorAt(0, QColor(255, 200, 90));
  g.setColorAt(1, QColor(232, 120, 24));
  p.setBrush(g);
  p.drawEllipse(QPointF(36, 36), 31, 31);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF{QPointF(27, 20), QPointF(54, 36), QPointF(27, 52)});
}

void Clapperboard(QPainter& p) {
  p.setPen(QPen(QColor(20, 22, 26), 3));
  p.setBrush(QColor(58, 64, 74));
  p.drawRoundedRect(QRectF(6, 28, 60, 40), 4, 4);
  p.save();
  // The stick is drawn in a frame rotated -16° about (6, 26), just above the slate's top-left
  // corner. Its stripes are clipped to its rounded outline.
  p.translate(6, 26);
  p.rotate(-16);
  QPainterPath stick;
  stick.addRoundedRect(QRectF(0, -14, 60, 14), 3, 3);
  p.setBrush(Qt::white);
  p.drawPath(stick);
  p.setClipPath(stick);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 32, 36));
  // Stripes start at x 2, 18, 34, 50 and 66, each one a parallelogram slanting 8 units across the
  // stick's height.
  for (int x = 2; x < 70; x += 16) {
    p.drawPolygon(QPolygonF{QPointF(x, 0), QPointF(x + 8, 0), QPointF(x + 16, -14),
                            QPointF(x + 8, -14)});
  }
  p.restore();
  p.setPen(QPen(QColor(200, 206, 214), 3));
  p.drawLine(QPointF(14, 44), QPointF(58, 44));
  p.drawLine(QPointF(14, 55), QPointF(44, 55));
}

void Phone(QPainter& p) {
  p.setPen(QPen(QColor(20, 22, 26), 3));
  p.setBrush(QColor(60, 66, 76));
  p.drawRoundedRect(QRectF(18, 3, 36, 66), 7, 7);
  p.setPen(Qt::NoPen);
  p.setBrush(Vertical(10, 56, QColor(130, 210, 250), kAccent));
  p.drawRect(QRectF(22, 11, 28, 44));
  p.setBrush(QColor(200, 206, 214));
  p.drawEllipse(QPointF(36, 62), 3.5, 3.5);
}

void AddIcons() {
  // Ids 140 and 142 get the same drawing.
  images[139] = Icon(FilmReel);
  images[140] = Icon(MovieDocument);
  images[141] = Icon(PlayerLogo);
  images[142] = Icon(MovieDocument);
  images[143] = Icon([](QPainter& p) { MusicDocument(p, QColor(40, 150, 90)); });
  images[144] = Icon([](QPainter& p) { MusicDocument(p, QColor(130, 70, 200)); });
  images[145] = Icon([](QPainter& p) { MusicDocument(p, QColor(220, 110, 30)); });
  images[146] = Icon(Clapperboard);
  images[357] = Icon(Phone);
}

// Crops a rectangle (left, top, right, bottom) out of an image drawn earlier.
QImage Crop(int id, int l, int t, int r, int b) { return images.at(id).copy(l, t, r - l, b - t); }

void AddMainWindow() {
  // Background and panel 254 are drawn before the crops of ids 290 and 257 read them; images.at
  // throws if an id is missing.
  images[234] = Background(774, 652);
  images[235] = Logo(64);
  images[236] = Title(300, 48);
  images[237] = Panel(493, 167);
  images[238] = Header(451, 15, 1, "Add videos", "files from your computer");
  images[239] = InfoBox(140, 68, "FILE FACTS");
  images[240] = ListFrame(310, 68, kAccent);  // the list frame with focus
  images[241] = ListFrame(310, 68, QColor(182, 190, 201));
  images[242] = Pill(70, 25, kGraphiteHi, kGraphiteLo, 7);
  images[243] = Pill(70, 25, kGraphiteLo, kGraphiteHi, 7, true);
  images[244] = Pill(70, 25, Lighter(kGraphiteHi, 115), Lighter(kGraphiteLo, 115), 7);
  images[245] = Separator(451, 3, kPanelBorder);
  images[246] = Separator(200, 3, QColor(62, 67, 74));
  images[247] = Panel(493, 82);
  images[248] = Header(365, 15, 2, "Choose the output format", "");
  images[249] = ComboFrame(60, 24, kAccent);
  images[250] = ComboFrame(60, 24, kAccentLo);
  images[251] = ComboFrame(60, 24, QColor(210, 214, 220));
  images[252] = ComboFrame(60, 24, QColor(176, 184, 194));
  images[253] = ComboArrow(14, 10);
  images[254] = Panel(493, 101);
  images[255] = Header(249, 15, 3, "Choose the quality", "");
  images[256] = InfoBox(140, 47, "ESTIMATED SIZE");
  // A 302 x 53 region of panel 254, starting 15 pixels from its left and 38 from its top.
  images[257] = Crop(254, 15, 38, 317, 91);
  images[258] = Track(24, 9, kAccentHi, kAccentLo, true);
  images[259] = Track(24, 9, QColor(206, 212, 220), QColor(222, 227, 234), false);
  images[260] = Thumb(18, QColor(150, 160, 172));
  images[261] = Thumb(18, kAccent);
  images[262] = Panel(493, 84);
  images[263] = Header(319, 15, 4, "Choose where to save", "");
  images[264] = Folder(19, 25);
  // Id 231 is added out of numeric order; the map still writes it in sorted order.
  images[231] = RoundGlyphButton(39, 25, kGraphiteHi, kGraphiteLo, "?");
  images[265] = RoundGlyphButton(39, 25, kGraphiteLo.darker(115), kGraphiteLo, "?");
  images[266] = RoundGlyphButton(39, 25, QColor(70, 72, 76), QColor(52, 54, 57), "?");
  images[267] = RoundGlyphButton(39, 25, kAccentHi, kAccentLo, "?");
  images[268] = ProgressTrack(40, 20);
  images[269] = ProgressFill(12, 20, FillPart::Start);
  images[270] = ProgressFill(16, 20, FillPart::Tile);
  images[271] = ProgressFill(12, 20, FillPart::End);
  images[272] = InfoBox(230, 72, "");
  images[273] = TitleButton(56, 25, Qt::transparent, true);
  images[274] = TitleButton(56, 25, QColor(206, 60, 60), true);
  images[275] = TitleButton(56, 25, QColor(160, 40, 40), true);
  images[276] = TitleButton(47, 25, Qt::transparent, false);
  images[277] = TitleButton(47, 25, QColor(66, 71, 78), false);
  images[278] = TitleButton(47, 25, QColor(50, 54, 60), false);
  images[279] = Pill(141, 25, kGraphiteHi, kGraphiteLo, 7);
  images[280] = Pill(141, 25, Lighter(kGraphiteHi, 118), Lighter(kGraphiteLo, 118), 7);
  images[281] = Pill(141, 25, kGraphiteLo, kGraphiteHi.darker(110), 7, true);
  images[282] = Tab(40, 19, QColor(250, 250, 250), QColor(233, 233, 233), QColor(200, 200, 200));
  images[283] = Tab(40, 19, QColor(96, 103, 112), QColor(74, 80, 88), QColor(110, 118, 128));
  images[284] = Tab(40, 19, QColor(78, 84, 92), QColor(56, 61, 68), QColor(92, 99, 108));
  images[285] = Separator(430, 3, QColor(200, 200, 200));
  images[286] = Track(24, 6, kAccentHi, kAccentLo, true);
  images[287] = Track(24, 6, QColor(70, 75, 82), QColor(58, 62, 68), false);
  images[288] = Thumb(12, QColor(150, 160, 172));
  images[289] = Thumb(12, kAccent);
  // A 212 x 20 strip of the bezel, taken just below the preview screen.
  images[290] = Crop(234, 530, 221, 742, 241);
  images[291] = MediaButton(29, 25, kGraphiteHi, kGraphiteLo, Glyph::Stop);
  images[292] = MediaButton(29, 25, kGraphiteLo, kGraphiteLo.darker(115), Glyph::Stop);
  images[293] = MediaButton(29, 25, kAccentHi, kAccentLo, Glyph::Stop);
  images[294] = MediaButton(29, 25, kGraphiteHi, kGraphiteLo, Glyph::Play);
  images[295] = MediaButton(29, 25, kGraphiteLo, kGraphiteLo.darker(115), Glyph::Play);
  images[354] = Pill(141, 25, kGraphiteHi, kGraphiteLo, 7);
  images[355] = Pill(141, 25, Lighter(kGraphiteHi, 118), Lighter(kGraphiteLo, 118), 7);
  images[356] = Pill(141, 25, kGraphiteLo, kGraphiteHi.darker(110), 7, true);
}

void AddButtons() {
  images[1001] = Pill(70, 25, kAccentHi, kAccentLo, 7);
  images[1002] = Pill(70, 25, kAccentLo.darker(108), kAccent, 7, true);
  images[1003] = Pill(70, 25, kAccentHi.lighter(110), kAccent, 7);
  images[300] = ConvertButton(Press::Normal, -1);
  images[301] = ConvertButton(Press::Pressed, -1);
  images[303] = ConvertButton(Press::Hover, -1);
  // Twelve frames of 30° each make one full turn. State j and frame i go to id 316 + 12j + i.
  for (int i = 0; i < 12; ++i) {
    images[316 + i] = ConvertButton(Press::Normal, i);
    images[328 + i] = ConvertButton(Press::Hover, i);
    images[340 + i] = ConvertButton(Press::Pressed, i);
  }
}

bool WriteAll(const QString& dir) {
  if (!QDir().mkpath(dir)) return false;
  QFile qrc(dir + "/skin.qrc");
  if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream out(&qrc);
  out << "<RCC>\n  <qresource prefix=\"/skin\">\n";
  // Entries come out in key order. A PNG that fails to save ends the run at once, leaving skin.qrc
  // cut short.
  for (const auto& [id, image] : images) {
    QString name = QString::number(id) + ".png";
    if (!image.save(dir + "/" + name, "PNG")) {
      std::fprintf(stderr, "skin-artwork: cannot write %s\n", qPrintable(dir + "/" + name));
      return false;
    }
    // Names are relative to the folder of skin.qrc and are served under the /skin prefix.
    out << "    <file>" << name << "</file>\n";
  }
  out << "  </qresource>\n</RCC>\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: skin-artwork OUTDIR\n");
    return 2;
  }
  // The offscreen platform is set only when none is chosen, so the tool runs without a display.
  // The QGuiApplication must exist before any font or painter is used.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  AddIcons();
  AddMainWindow();
  AddButtons();
  if (!WriteAll(QString::fromLocal8Bit(argv[1]))) return 1;
  std::printf("skin-artwork: %zu images\n", images.size());
  return 0;
}
