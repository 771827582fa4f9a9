#include "platform/ui/fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace ui {

namespace {

struct Substitute {
    QStringList faces;      // names a template may use; the first is the one the base-unit table uses
    QStringList candidates; // installed families to try, best first
};

const std::vector<Substitute>& substitutes()
{
    static const std::vector<Substitute> table = {
        {{QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("新宋体"), QStringLiteral("NSimSun")},
         // The song face is drawn from bitmaps at its dialog size, a 12-pixel cell with Latin letters half
         // as wide as a Chinese character; the sharp cut of the installed CJK face has bitmaps of the same
         // cell. The outline cuts draw a 16-pixel line at that size and only fit smaller.
         {QStringLiteral("WenQuanYi Zen Hei Sharp"), QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("WenQuanYi Zen Hei"),
          QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Noto Sans CJK SC")}},
        {{QStringLiteral("MS Sans Serif"), QStringLiteral("MS Shell Dlg"), QStringLiteral("Microsoft Sans Serif")},
         {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}},
        {{QStringLiteral("Arial")}, {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}},
        {{QStringLiteral("Courier New"), QStringLiteral("Courier")},
         {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")}},
    };
    return table;
}

const Substitute* substituteOf(const QString& face)
{
    for (const Substitute& s : substitutes())
        if (s.faces.contains(face, Qt::CaseInsensitive))
            return &s;
    return nullptr;
}

bool installed(const QString& family)
{
    static const QStringList families = QFontDatabase::families();
    return families.contains(family);
}

// The base units of the faces and sizes the templates name, as the original platform gives them at
// 96 dots per inch: x from the average width of the 52 Latin letters ((width / 26 + 1) / 2), y the
// character cell height of the font (ascent + descent). A template of another face or size falls back
// to its substitute's own measure.
struct OriginalFont {
    const char* face;
    int points;
    BaseUnits base;
};
constexpr OriginalFont kOriginalFonts[] = {
    // The 8-point strike of the bitmap sans face: a 13-pixel cell, 6 pixels on average, the base units
    // of the platform's standard dialogs at 96 dpi (a 50 x 14 unit button is 75 x 23 pixels).
    {"MS Sans Serif", 8, {6, 13}},
    // The 12-pixel bitmap strike of the song face (9 points at 96 dpi): the cell is the 12-pixel em
    // square and every Latin letter is half of it, 6 pixels (a 50 x 14 unit button is 75 x 21 pixels).
    {"宋体", 9, {6, 12}},
    // The mono outline face at 8 points is an 11-pixel em: ascent 1705 and descent 615 of its 2048 units
    // round to 9 + 3 = 12 pixels, and its advance of 1229 units (6.6 pixels) is hinted to 7 at that size.
    {"Courier New", 8, {7, 12}},
};

int nominalPixels(double points)
{
    // Points at 96 dots per inch, rounded as the platform rounds font heights.
    return qMax(1, qRound(points * 96.0 / 72.0));
}

QFont substituteFont(const QString& family, int pixels, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// a * b / c rounded half away from zero, for the non-negative figures of templates.
int mulDiv(int a, int b, int c)
{
    return (a * b + c / 2) / c;
}

} // namespace

QString substituteFamily(const QString& face)
{
    const Substitute* s = substituteOf(face);
    if (!s)
        return face;
    for (const QString& candidate : s->candidates)
        if (installed(candidate))
            return candidate;
    return s->candidates.front();
}

QFont templateFont(const QString& face, double points, bool bold)
{
    return substituteFont(substituteFamily(face), nominalPixels(points), bold);
}

BaseUnits baseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, metrics.height()};
}

std::optional<BaseUnits> originalBaseUnits(const QString& face, int points)
{
    const Substitute* s = substituteOf(face);
    const QString name = s ? s->faces.front() : face;
    for (const OriginalFont& f : kOriginalFonts)
        if (f.points == points && name.compare(QString::fromUtf8(f.face), Qt::CaseInsensitive) == 0)
            return f.base;
    return std::nullopt;
}

DialogFont dialogFont(const QString& face, int points)
{
    const std::optional<BaseUnits> cell = originalBaseUnits(face, points);
    if (!cell) {
        const QFont font = templateFont(face, points);
        return {font, baseUnits(font)};
    }
    // The first installed candidate that fits the cell at the template's size or at most a quarter
    // smaller, at the largest size that fits.
    const int nominal = nominalPixels(points);
    if (const Substitute* s = substituteOf(face)) {
        for (const QString& candidate : s->candidates) {
            if (!installed(candidate))
                continue;
            for (int pixels = nominal; pixels * 4 >= nominal * 3; --pixels) {
                const QFont font = substituteFont(candidate, pixels, false);
                const BaseUnits own = baseUnits(font);
                if (own.x <= cell->x && own.y <= cell->y)
                    return {font, *cell};
            }
        }
    }
    return {templateFont(face, points), *cell};
}

QRect dluToPixels(const BaseUnits& base, int x, int y, int cx, int cy)
{
    return {mulDiv(x, base.x, 4), mulDiv(y, base.y, 8), mulDiv(cx, base.x, 4), mulDiv(cy, base.y, 8)};
}

QSize dluToPixels(const BaseUnits& base, int cx, int cy)
{
    return {mulDiv(cx, base.x, 4), mulDiv(cy, base.y, 8)};
}

} // namespace ui
