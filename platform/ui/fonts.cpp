#include "fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace ui {

namespace {

struct Substitute {
    QStringList faces;      // names a template may use
    QStringList candidates; // installed families to try, best first
};

const std::vector<Substitute>& substitutes()
{
    static const std::vector<Substitute> table = {
        {{QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("新宋体"), QStringLiteral("NSimSun")},
         // The song face draws Latin letters at half the width of a Chinese character; the mono cut of the
         // installed CJK face does the same, so texts keep the width the layout was made for.
         {QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans Mono CJK SC"),
          QStringLiteral("Noto Sans CJK SC")}},
        {{QStringLiteral("MS Sans Serif"), QStringLiteral("MS Shell Dlg"), QStringLiteral("Arial"), QStringLiteral("Microsoft Sans Serif")},
         {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}},
        {{QStringLiteral("Courier New"), QStringLiteral("Courier")},
         {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")}},
    };
    return table;
}

} // namespace

QString substituteFamily(const QString& face)
{
    static const QStringList installed = QFontDatabase::families();
    for (const Substitute& s : substitutes()) {
        if (!s.faces.contains(face, Qt::CaseInsensitive))
            continue;
        for (const QString& candidate : s.candidates)
            if (installed.contains(candidate))
                return candidate;
        return s.candidates.front();
    }
    return face;
}

QFont templateFont(const QString& face, double points, bool bold)
{
    QFont font(substituteFamily(face));
    // Points at 96 dots per inch, rounded as the platform rounds font heights.
    font.setPixelSize(qMax(1, qRound(points * 96.0 / 72.0)));
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

BaseUnits baseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, metrics.height()};
}

QRect dluToPixels(const BaseUnits& base, int x, int y, int cx, int cy)
{
    return {x * base.x / 4, y * base.y / 8, cx * base.x / 4, cy * base.y / 8};
}

QSize dluToPixels(const BaseUnits& base, int cx, int cy)
{
    return {cx * base.x / 4, cy * base.y / 8};
}

} // namespace ui
