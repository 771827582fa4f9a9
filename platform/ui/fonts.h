#pragma once
// Fonts named by templates, their installed substitutes, and dialog units.
#include <QFont>
#include <QRect>
#include <QSize>

namespace ui {

// The installed family that stands for a face a template names
// ("宋体" -> a CJK face, "MS Sans Serif" -> a sans, "Courier New" -> a mono, "Arial" -> a sans).
QString substituteFamily(const QString& face);

// The font for a face and a size in points, as drawn at 96 dots per inch.
QFont templateFont(const QString& face, double points, bool bold = false);

// Dialog base units of a font: x = average width of the 52 Latin letters, y = font height.
struct BaseUnits {
    int x;
    int y;
};
BaseUnits baseUnits(const QFont& font);

// Dialog units to pixels: x px = dlu x * base x / 4, y px = dlu y * base y / 8.
QRect dluToPixels(const BaseUnits& base, int x, int y, int cx, int cy);
QSize dluToPixels(const BaseUnits& base, int cx, int cy);

// The panel form measures in twips: 15 twips to a pixel at 96 dots per inch.
constexpr int twipsToPixels(int twips) { return (twips + 7) / 15; }

} // namespace ui
