/*
 * Builds the controls' fonts from ordered family lists with the CJK faces last, then shrinks the
 * pixel size until the font's line height fits the requested height.
 */
#include "ControlFonts.h"

#include <QFontMetrics>
#include <QStringList>

namespace tramlet {

QStringList CjkFallbackFamilies() {
  return {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK TC")};
}

QFont CourierFont(int cellHeight) {
  QFont font;
  QStringList families{QStringLiteral("Courier"), QStringLiteral("Courier New"),
                       QStringLiteral("Liberation Mono")};
  families << CjkFallbackFamilies();
  font.setFamilies(families);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  // Kerning off keeps every glyph on the fixed cell grid.
  font.setKerning(false);
  // The height names the whole text line (ascent plus descent), as the
  // character cell height does; pick the largest size that fits.
  for (int size = cellHeight; size > 4; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).height() <= cellHeight) break;
  }
  return font;
}

QFont SansSerifFont(int pixelHeight, bool bold) {
  QFont font;
  QStringList families{QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")};
  families << CjkFallbackFamilies();
  font.setFamilies(families);
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  for (int size = pixelHeight; size > 4; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).height() <= pixelHeight) break;
  }
  return font;
}

}  // namespace tramlet
