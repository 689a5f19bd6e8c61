#pragma once

// The viewer's text, made one way everywhere: the library's UTF-8 as QString,
// sizes as ByteFormatting writes them, and counts with their noun. Pure; any
// thread.

#include <QLatin1String>
#include <QString>
#include <cstdint>
#include <string_view>

#include "OstrelCore/ByteFormatting.h"

namespace OstrelView {

inline QString toQString(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

/// "1,5 КБ".
inline QString sizeText(std::int64_t bytes) { return toQString(OstrelCore::ByteFormatting::human(bytes)); }

/// "1 folder" for a count of 1 (with `one`), "2 folders" for any other (with `many`).
inline QString countText(std::int64_t count, const char* one, const char* many) {
  return count == 1 ? QStringLiteral("1 %1").arg(QLatin1String(one))
                    : QStringLiteral("%1 %2").arg(count).arg(QLatin1String(many));
}

/// "1 file", "2 files".
inline QString filesText(std::int64_t count) { return countText(count, "file", "files"); }

}  // namespace OstrelView
