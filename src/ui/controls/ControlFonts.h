// Fonts and system colours the controls draw with.
#pragma once

#include <QColor>
#include <QFont>

namespace tramlet {

// "Courier" with a text-line height of cellHeight pixels. Where no Courier is
// installed, a monospace face with Courier's metrics stands in (Liberation Mono).
QFont CourierFont(int cellHeight);

// "MS Sans Serif" of the given pixel height, falling back to a metric-compatible
// sans face; Chinese labels fall back to the CJK face.
QFont SansSerifFont(int pixelHeight, bool bold);

// The default face for Chinese texts (captions, fixed bar texts).
QStringList CjkFallbackFamilies();

// The classic caption colours, which Qt's palette does not carry.
inline QColor ActiveCaptionColor() { return QColor(10, 36, 106); }
inline QColor GradientActiveCaptionColor() { return QColor(166, 202, 240); }
inline QColor CaptionTextColor() { return QColor(255, 255, 255); }

}  // namespace tramlet
