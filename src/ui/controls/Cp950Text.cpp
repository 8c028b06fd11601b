#include "Cp950Text.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/Text.h"

namespace tramlet {

std::optional<QString> DecodeCp950(std::span<const std::uint8_t> bytes) {
  // The program's one converter; a zero byte is a character here, not the
  // end of a text, so the parts between zeros are converted one by one.
  std::string utf8;
  auto from = bytes.begin();
  for (auto zero = std::find(from, bytes.end(), 0); zero != bytes.end();
       from = zero + 1, zero = std::find(from, bytes.end(), 0)) {
    AppendCp950(utf8, std::span(from, zero), /*stopAtZero=*/false);
    utf8.push_back('\0');
  }
  AppendCp950(utf8, std::span(from, bytes.end()), /*stopAtZero=*/false);
  // CP950 has no U+FFFD: it marks a byte that is no CP950 character.
  if (std::string_view(utf8).find("\xEF\xBF\xBD") != std::string_view::npos) return std::nullopt;
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QByteArray EncodeCp950(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  const std::string bytes = Utf8ToCp950(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace tramlet
