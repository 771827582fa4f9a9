#pragma once
// Fonts named by templates, their installed substitutes, and dialog units.
#include <QFont>
#include <QRect>
#include <QSize>
#include <optional>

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
    friend bool operator==(const BaseUnits&, const BaseUnits&) = default;
};
BaseUnits baseUnits(const QFont& font);

// The base units that a face the templates name has at a size on the original platform at 96 dots per
// inch; nothing for a face or size the table does not hold.
std::optional<BaseUnits> originalBaseUnits(const QString& face, int points);

// A dialog's font and the base units that lay the dialog out. For a face and size the table holds, the
// base units are the original's, so every window has the size its template gives, and the font is the
// substitute chosen and sized so that its own base units fit within those cells. Otherwise the
// substitute at the template's size and its own base units.
struct DialogFont {
    QFont font;
    BaseUnits base;
};
DialogFont dialogFont(const QString& face, int points);

// Dialog units to pixels, each figure rounded to the nearest pixel as the original dialog manager does:
// x px = dlu x * base x / 4, y px = dlu y * base y / 8.
QRect dluToPixels(const BaseUnits& base, int x, int y, int cx, int cy);
QSize dluToPixels(const BaseUnits& base, int cx, int cy);

// The panel form measures in twips: 15 twips to a pixel at 96 dots per inch.
constexpr int twipsToPixels(int twips) { return (twips + 7) / 15; }

} // namespace ui
