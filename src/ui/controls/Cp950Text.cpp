#include "Cp950Text.h"

#include <iconv.h>

#include <memory>
#include <string>

namespace tramlet {

namespace {

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenConverter(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvHandle(cd);
}

// One converter per thread and direction: iconv state is not shareable.
iconv_t Converter(bool toUtf8) {
  thread_local IconvHandle decoder = OpenConverter("UTF-8", "CP950");
  thread_local IconvHandle encoder = OpenConverter("CP950", "UTF-8");
  return static_cast<iconv_t>(toUtf8 ? decoder.get() : encoder.get());
}

// Converts all of input or fails; the converter is reset before and after.
std::optional<std::string> Convert(iconv_t cd, const char* data, std::size_t size) {
  if (cd == nullptr) return std::nullopt;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(size * 4 + 8, '\0');
  char* in = const_cast<char*>(data);
  std::size_t inLeft = size;
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::optional<QString> DecodeCp950(std::span<const std::uint8_t> bytes) {
  const auto utf8 = Convert(Converter(true), reinterpret_cast<const char*>(bytes.data()),
                            bytes.size());
  if (!utf8) return std::nullopt;
  return QString::fromUtf8(utf8->data(), static_cast<qsizetype>(utf8->size()));
}

QByteArray EncodeCp950(const QString& text) {
  QByteArray out;
  for (const QChar* it = text.constBegin(); it != text.constEnd(); ++it) {
    // Surrogate pairs travel together; CP950 has no such characters anyway.
    const bool pair = it->isHighSurrogate() && it + 1 != text.constEnd();
    const QByteArray utf8 = QString(it, pair ? 2 : 1).toUtf8();
    if (pair) ++it;
    const auto bytes = Convert(Converter(false), utf8.constData(), static_cast<std::size_t>(utf8.size()));
    out.append(bytes ? QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())) : QByteArray("?"));
  }
  return out;
}

}  // namespace tramlet
