/*
 * Gives each FileType the legend name and swatch colour the charts show for it. Both functions
 * switch over every listed enumerator and share one fallback.
 */
#include "charts/FileTypes.h"

#include "ViewerText.h"

namespace OstrelView {

// `other` breaks out of the switch, so it and any value not listed as a case reach the final
// return and read "Other files".
QString fileTypeName(FileType type) {
  switch (type) {
    case FileType::image:
      return localized("Images", "Изображения");
    case FileType::video:
      return localized("Video", "Видео");
    case FileType::audio:
      return localized("Audio", "Звук");
    case FileType::document:
      return localized("Documents", "Документы");
    case FileType::archive:
      return localized("Archives and disk images", "Архивы и образы дисков");
    case FileType::code:
      return localized("Source code", "Исходный код");
    case FileType::program:
      return localized("Programs and libraries", "Программы и библиотеки");
    case FileType::other:
      break;
  }
  return localized("Other files", "Другие файлы");
}

// Same shape as fileTypeName: `other`, and any value with no case, falls out of the switch and
// gets the grey after it.
QColor fileTypeColour(FileType type) {
  switch (type) {
    case FileType::image:
      return QColor(0xf2, 0x9e, 0x4c);  // orange
    case FileType::video:
      return QColor(0xe0, 0x6c, 0x75);  // red
    case FileType::audio:
      return QColor(0xc6, 0x8a, 0xe0);  // violet
    case FileType::document:
      return QColor(0x6f, 0xa8, 0xdc);  // blue
    case FileType::archive:
      return QColor(0xd9, 0xc2, 0x5b);  // ochre
    case FileType::code:
      return QColor(0x7c, 0xc6, 0x8f);  // green
    case FileType::program:
      return QColor(0x5f, 0xc4, 0xc4);  // teal
    case FileType::other:
      break;
  }
  return QColor(0xb8, 0xb0, 0xa8);  // warm grey
}

}  // namespace OstrelView
