/*
 * Turns sizes, shares, counts, failure messages and times into the viewer's text. Each call picks
 * Russian or English by asking speaksRussian(), which reads QLocale() anew every time, so a change
 * of locale shows on the next call. Sizes are formatted by SizeText::shortSize in a style picked
 * by the same test. Shares and counts are formatted here. Only the leading phrase of a failure
 * message is translated.
 */
#include "ViewerText.h"

#include <QDateTime>
#include <QLocale>
#include <cstdio>

#include "FailureReason.h"
#include "OstrelCore/SizeText.h"

namespace OstrelView {

bool speaksRussian() { return QLocale().language() == QLocale::Russian; }

QString localized(const char* english, const char* russian) {
  return QString::fromUtf8(speaksRussian() ? russian : english);
}

QString sizeText(std::int64_t bytes) {
  using OstrelCore::SizeText::SizeStyle;
  return toQString(
      OstrelCore::SizeText::shortSize(bytes, speaksRussian() ? SizeStyle::russian : SizeStyle::binary));
}

QString shareText(std::int64_t part, std::int64_t whole) {
  // A zero or negative whole gives 0.0 rather than a division by zero, so shareText(5, 0) reads
  // "0.0%".
  const double percent = whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
  // snprintf never writes past sizeof text; even the largest int64 ratio prints in under 32
  // characters.
  char text[32];
  if (speaksRussian()) {
    std::snprintf(text, sizeof text, "%.1f %%", percent);
    // printf writes '.' as the decimal point, so the Russian comma goes in afterwards: 1 of 3
    // becomes "33.3 %" and then "33,3 %".
    return QString::fromLatin1(text).replace(QLatin1Char('.'), QLatin1Char(','));
  }
  std::snprintf(text, sizeof text, "%.1f%%", percent);
  return QString::fromLatin1(text);
}

QString countText(std::int64_t count, const Noun& noun) {
  const char* word = nullptr;
  if (speaksRussian()) {
    // tens keeps the last two digits, so 11 and 111 both give 11. For example, 21 gives units 1
    // and tens 21, which is the one form, while 112 gives units 2 and tens 12, which is the many
    // form.
    const std::int64_t tens = count % 100;
    const std::int64_t units = count % 10;
    if (units == 1 && tens != 11) {
      word = noun.russianOne;
    } else if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) {
      word = noun.russianFew;
    } else {
      word = noun.russianMany;
    }
  } else {
    word = count == 1 ? noun.one : noun.many;
  }
  return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(word));
}

QString failureText(std::string_view message) {
  QString text = toQString(message);
  if (!speaksRussian()) return text;
  static const struct {
    const char* english;
    const char* russian;
  } kPhrases[] = {{"cannot read ", "не удалось прочитать "},
                  {"cannot decode ", "не удалось разобрать "},
                  {"cannot write ", "не удалось записать "}};
  // Only a phrase at the very start is replaced. In "cannot write /cannot read", the second phrase
  // stays English.
  for (const auto& phrase : kPhrases) {
    const QString english = QString::fromUtf8(phrase.english);
    if (text.startsWith(english)) return QString::fromUtf8(phrase.russian) + text.mid(english.size());
  }
  return text;
}

QString failureText(const std::exception& failure) {
  return failureText(OstrelCommon::failureReason(failure));
}

QString dateText(std::int64_t seconds) {
  // A zero time yields an empty string rather than the epoch.
  if (seconds == 0) return {};
  // The same digits in both languages, and they sort as they read.
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// left(10) cuts "yyyy-MM-dd" out of the fixed format, and an empty date stays empty.
QString dayText(std::int64_t seconds) { return dateText(seconds).left(10); }

}  // namespace OstrelView
