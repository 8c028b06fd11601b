// Conversions between the program's file code page (CP950, Big5) and Qt strings,
// for the controls that show or take bytes as text: Qt faces of the one
// converter in common/Text.h.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace tramlet {

// The text of a complete CP950 sequence, or nothing when the bytes are not one.
std::optional<QString> DecodeCp950(std::span<const std::uint8_t> bytes);

// The CP950 bytes of a text, as Utf8ToCp950 makes them.
QByteArray EncodeCp950(const QString& text);

}  // namespace tramlet
