/*
 * Paints every client icon at run time with QPainter instead of loading files. A Recipe names a
 * base shape, its colour, an optional text glyph and an optional state dot; Draw paints one recipe
 * onto a transparent 32-pixel pixmap. ImageIcon, TrayIcon and CommandIcon each keep a static
 * cache, keyed by image number, tray kind or command key, and draw a recipe only the first time it
 * is asked for. Because the icons are pixmaps, the first call must come after the Qt GUI
 * application exists.
 */
#include "client/Images.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QString>
#include <array>
#include <map>
#include <string>

#include "model/ExecMsg.h"

namespace palvero {
namespace {

// Every drawing coordinate below is in this 32 by 32 space; e.g. the state dot drawn at (19,19)
// with size 12 ends at 31, the last pixel.
constexpr int kSize = 32;  // drawn large, scaled down by the views

// The bases that Draw's switch knows; Folder and OpenFolder share one drawing routine.
enum class Shape {
  Monitor,
  Folder,
  OpenFolder,
  Document,
  Circle,
  Triangle,
  Square,
  Gear,
  Funnel,
  Clock,
  Badge
};

// A Glyph whose first character is the terminator draws nothing (DrawGlyph returns at once). A
// transparent Mark means "no dot", because Draw compares it with Qt::transparent.
struct Recipe {
  Shape Base;
  QColor Color;
  const char* Glyph = "";         // drawn on top
  QColor Mark = Qt::transparent;  // small corner dot (state)
};

// The body, then a light screen inset by 3 pixels, then the stand and foot in the colour darkened
// by factor 130; the outline comes from the pen that Draw set.
void DrawMonitor(QPainter& p, const QColor& color) {
  p.setBrush(color);
  p.drawRoundedRect(QRectF(3, 4, 26, 18), 3, 3);
  p.setBrush(QColor(230, 240, 250));
  p.drawRect(QRectF(6, 7, 20, 12));
  p.setBrush(color.darker(130));
  p.drawRect(QRectF(13, 22, 6, 4));
  p.drawRoundedRect(QRectF(8, 26, 16, 3), 1, 1);
}

// The back panel with its tab goes first, in a darker shade, and the front is painted over it: a
// plain rectangle when closed, a four-point shape with its top shifted right when open.
void DrawFolder(QPainter& p, const QColor& color, bool open) {
  p.setBrush(color.darker(115));
  QPainterPath back;
  back.moveTo(2, 8);
  back.lineTo(12, 8);
  back.lineTo(15, 11);
  back.lineTo(30, 11);
  back.lineTo(30, 27);
  back.lineTo(2, 27);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(color);
  if (open) {
    p.drawPolygon(QPolygonF({QPointF(6, 15), QPointF(31, 15), QPointF(27, 27), QPointF(2, 27)}));
  } else {
    p.drawRect(QRectF(2, 14, 28, 13));
  }
}

void DrawDocument(QPainter& p, const QColor& color) {
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({QPointF(6, 2), QPointF(21, 2), QPointF(27, 8), QPointF(27, 30), QPointF(6, 30)}));
  p.setPen(QPen(color, 2.5));
  // Two arrows: the program's business, keeping two sides in step.
  p.drawLine(QPointF(10, 13), QPointF(23, 13));
  p.drawLine(QPointF(19, 10), QPointF(23, 13));
  p.drawLine(QPointF(19, 16), QPointF(23, 13));
  p.drawLine(QPointF(10, 22), QPointF(23, 22));
  p.drawLine(QPointF(14, 19), QPointF(10, 22));
  p.drawLine(QPointF(14, 25), QPointF(10, 22));
}

// Translating to the centre lets each of the eight teeth be drawn at the top and then rotated 45
// degrees, and 8 × 45 covers the full circle. restore undoes the translation and rotation, so the
// body and hole use page coordinates again.
void DrawGear(QPainter& p, const QColor& color) {
  p.setBrush(color);
  p.save();
  p.translate(16, 16);
  for (int i = 0; i < 8; ++i) {
    p.drawRect(QRectF(-2.5, -14, 5, 6));
    p.rotate(45);
  }
  p.restore();
  p.drawEllipse(QPointF(16, 16), 10, 10);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(16, 16), 4, 4);
}

void DrawClock(QPainter& p, const QColor& color) {
  p.setBrush(Qt::white);
  p.setPen(QPen(color, 3));
  p.drawEllipse(QPointF(16, 16), 12, 12);
  p.drawLine(QPointF(16, 16), QPointF(16, 8));
  p.drawLine(QPointF(16, 16), QPointF(22, 19));
}

// An empty glyph returns before any font is set, so shapes without text keep the pen that Draw
// set.
void DrawGlyph(QPainter& p, const char* glyph, const QColor& color) {
  if (*glyph == '\0') return;
  QFont font("DejaVu Sans");
  font.setBold(true);
  // length counts UTF-8 bytes, not symbols: "L" gets 18 px, while "Op" and also a one-symbol glyph
  // such as "⇄" (three bytes) get 13 px.
  font.setPixelSize(std::char_traits<char>::length(glyph) > 1 ? 13 : 18);
  p.setFont(font);
  p.setPen(color);
  // The text rectangle is the whole icon shifted down one pixel, and the glyph is centred in it.
  p.drawText(QRectF(0, 1, kSize, kSize), Qt::AlignCenter, QString::fromUtf8(glyph));
}

// Draws one recipe: the outline pen, then the base shape, then the glyph, then the state dot, in
// that order so each layer lies over the one before.
QPixmap Draw(const Recipe& recipe) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Set before the switch, this pen outlines every base in its own colour darkened by factor 160.
  // Routines that change the pen, such as the document's arrows or the clock, override it only for
  // their own strokes.
  p.setPen(QPen(recipe.Color.darker(160), 1.2));
  // Glyphs are white unless the base picks a darker tone of its own colour (monitor, folder,
  // document) or black (triangle).
  QColor glyphColor = Qt::white;
  switch (recipe.Base) {
    case Shape::Monitor:
      DrawMonitor(p, recipe.Color);
      glyphColor = recipe.Color.darker(150);
      break;
    case Shape::Folder:
    case Shape::OpenFolder:
      DrawFolder(p, recipe.Color, recipe.Base == Shape::OpenFolder);
      glyphColor = recipe.Color.darker(200);
      break;
    case Shape::Document:
      DrawDocument(p, recipe.Color);
      glyphColor = recipe.Color.darker(150);
      break;
    case Shape::Circle:
      p.setBrush(recipe.Color);
      p.drawEllipse(QRectF(3, 3, 26, 26));
      break;
    case Shape::Triangle:
      p.setBrush(recipe.Color);
      p.drawPolygon(QPolygonF({QPointF(16, 2), QPointF(30, 29), QPointF(2, 29)}));
      glyphColor = Qt::black;
      break;
    case Shape::Square:
      p.setBrush(recipe.Color);
      p.drawRoundedRect(QRectF(3, 3, 26, 26), 5, 5);
      break;
    case Shape::Gear:
      DrawGear(p, recipe.Color);
      break;
    case Shape::Funnel:
      p.setBrush(recipe.Color);
      p.drawPolygon(QPolygonF({QPointF(3, 4), QPointF(29, 4), QPointF(19, 17), QPointF(19, 29),
                               QPointF(13, 25), QPointF(13, 17)}));
      break;
    case Shape::Clock:
      DrawClock(p, recipe.Color);
      break;
    case Shape::Badge:
      p.setBrush(recipe.Color);
      p.drawRoundedRect(QRectF(2, 6, 28, 20), 6, 6);
      break;
  }
  DrawGlyph(p, recipe.Glyph, glyphColor);
  // The state dot goes last, so it sits over both shape and glyph in the lower-right corner,
  // ringed in white.
  if (recipe.Mark != Qt::transparent) {
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(recipe.Mark);
    p.drawEllipse(QRectF(19, 19, 12, 12));
  }
  return pixmap;
}

const QColor kBlue(52, 101, 164), kGreen(78, 154, 6), kGrey(136, 138, 133), kYellow(237, 212, 0),
    kRed(204, 0, 0), kOrange(245, 121, 0), kPurple(117, 80, 123), kTeal(6, 152, 154), kFolder(233, 185, 110);

// Indexed by image number.
const std::array<Recipe, kImageCount>& Recipes() {
  // The position in this array is the image number that ImageIcon takes. Images.h's
  // kOpenFolderImage (5) and kInfoImage (28), and MessageKindIcon's 26 and 27, all depend on this
  // order.
  static const std::array<Recipe, kImageCount> recipes = {{
      {Shape::Monitor, kGreen, "L"},            // 0 local server, connected
      {Shape::Monitor, kGrey, "L"},             // 1 local server, disconnected
      {Shape::Monitor, kBlue, "R"},             // 2 remote server, connected
      {Shape::Monitor, kGrey, "R"},             // 3 remote server, disconnected
      {Shape::Folder, kFolder},                 // 4 folder
      {Shape::OpenFolder, kFolder},             // 5 open folder
      {Shape::Document, kBlue},                 // 6 job
      {Shape::Document, kBlue, "", kTeal},      // 7 scheduled job
      {Shape::Document, kPurple, "", kYellow},  // 8 job being edited
      {Shape::Document, kGrey},                 // 9 (spare)
      {Shape::Document, kGreen, "", kGreen},    // 10 running or waiting job
      {Shape::Document, kOrange, "", kOrange},  // 11 paused job
      {Shape::Circle, kTeal, "@"},              // 12 address
      {Shape::Folder, kFolder, "⇄"},            // 13 folder pair
      {Shape::Badge, kBlue, "⇆"},               // 14 policy
      {Shape::Funnel, kPurple},                 // 15 filters
      {Shape::Clock, kTeal},                    // 16 schedule
      {Shape::Gear, kGrey},                     // 17 options
      {Shape::Badge, kBlue, "Op"},              // 18 operation mode
      {Shape::Badge, kGreen, "Lg"},             // 19 log
      {Shape::Badge, kPurple, "Cm"},            // 20 comparison
      {Shape::Badge, kTeal, "Tr"},              // 21 transfer
      {Shape::Badge, kOrange, "Pf"},            // 22 performance
      {Shape::Badge, kRed, "Dl"},               // 23 deletion
      {Shape::Badge, kGrey, "Pr"},              // 24 processes
      {Shape::Badge, kBlue, "Rp"},              // 25 reporting
      {Shape::Circle, kRed, "×"},               // 26 error
      {Shape::Triangle, kYellow, "!"},          // 27 warning
      {Shape::Circle, kBlue, "i"},              // 28 information
      {Shape::Badge, kGreen, "Rv"},             // 29 revisions
      {Shape::Square, kTeal},                   // 30 option of a page
      {Shape::Folder, kFolder, "→"},            // 31 target folder of a pair
  }};
  return recipes;
}

}  // namespace

// The bounds are checked before the cache is touched, so -1 or 32 gives a null icon. A null slot
// in the cache means the image has not been drawn yet.
QIcon ImageIcon(int index) {
  static std::array<QIcon, kImageCount> cache;
  if (index < 0 || index >= kImageCount) return {};
  QIcon& icon = cache[static_cast<std::size_t>(index)];
  if (icon.isNull()) icon = QIcon(Draw(Recipes()[static_cast<std::size_t>(index)]));
  return icon;
}

// 26 and 27 are the error and warning entries of the list. Every other kind, including one this
// switch does not know, gets the information image.
QIcon MessageKindIcon(int kind) {
  switch (kind) {
    case emError:
      return ImageIcon(26);
    case emWarning:
      return ImageIcon(27);
    default:
      return ImageIcon(kInfoImage);
  }
}

// operator[] inserts a null icon for a kind seen for the first time; the switch then replaces it,
// and it covers all three kinds.
QIcon TrayIcon(TTrayIconKind kind) {
  static std::map<TTrayIconKind, QIcon> cache;
  QIcon& icon = cache[kind];
  if (!icon.isNull()) return icon;
  switch (kind) {
    case TTrayIconKind::Idle:
      icon = QIcon(Draw({Shape::Document, kBlue}));
      break;
    case TTrayIconKind::Error:
      icon = QIcon(Draw({Shape::Document, kBlue, "", kRed}));
      break;
    case TTrayIconKind::Running:
      icon = QIcon(Draw({Shape::Document, kGreen, "", kGreen}));
      break;
  }
  return icon;
}

// The key is looked up in the recipes before the cache, so an unknown key returns a null icon
// without adding a cache entry. A known key is drawn only on its first request.
QIcon CommandIcon(const QString& key) {
  static const std::map<QString, Recipe> recipes = {
      {"New", {Shape::Document, kBlue, "+"}}, {"Properties", {Shape::Square, kBlue, "≡"}},
      {"Delete", {Shape::Circle, kRed, "×"}}, {"Enable", {Shape::Clock, kGreen}},
      {"Disable", {Shape::Clock, kGrey}},     {"Copy", {Shape::Square, kTeal, "C"}},
      {"Cut", {Shape::Square, kOrange, "X"}}, {"Paste", {Shape::Square, kPurple, "V"}},
      {"Run", {Shape::Circle, kGreen, "▶"}},  {"Pause", {Shape::Circle, kOrange, "❚❚"}},
      {"Stop", {Shape::Square, kRed, "■"}},   {"Simulate", {Shape::Circle, kTeal, "S"}},
      {"Log", {Shape::Document, kGrey, "≣"}}, {"Exit", {Shape::Square, kGrey, "↪"}},
  };
  static std::map<QString, QIcon> cache;
  const auto recipe = recipes.find(key);
  if (recipe == recipes.end()) return {};
  QIcon& icon = cache[key];
  if (icon.isNull()) icon = QIcon(Draw(recipe->second));
  return icon;
}

}  // namespace palvero
