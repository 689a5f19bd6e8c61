#include "charts/FileTypes.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "ViewerText.h"

namespace OstrelView {
namespace {

struct Family {
  FileType type;
  std::array<const char*, 32> extensions;  // lower case, the unused ones null
};

// Each extension in one family only ("ts" is video here, not code).
constexpr Family kFamilies[] = {
    {FileType::image,
     {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "avif", "raw", "cr2",
      "cr3", "nef",  "arw", "dng", "orf", "rw2", "svg",  "ico",  "psd",  "xcf",  "kra",  "exr", "jxl"}},
    {FileType::video,
     {"mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v", "mpg", "mpeg", "ts", "mts", "m2ts", "vob",
      "3gp", "ogv"}},
    {FileType::audio,
     {"mp3", "flac", "wav", "ogg", "oga", "opus", "m4a", "aac", "wma", "aiff", "aif", "ape", "alac", "mid",
      "midi", "mka"}},
    {FileType::document, {"pdf", "doc", "docx", "odt",  "rtf", "txt",  "md",   "tex", "xls",   "xlsx",
                          "ods", "csv", "ppt",  "pptx", "odp", "epub", "djvu", "fb2", "mobi",  "html",
                          "htm", "xml", "json", "yaml", "yml", "log",  "ps",   "odg", "pages", "numbers"}},
    {FileType::archive,
     {"zip", "tar",   "gz",   "tgz",  "bz2", "tbz2", "xz",       "txz",  "zst",      "7z",  "rar",
      "lz",  "lz4",   "lzma", "z",    "cab", "deb",  "rpm",      "apk",  "jar",      "iso", "img",
      "dmg", "qcow2", "vdi",  "vmdk", "vhd", "vhdx", "squashfs", "snap", "appimage", "cpio"}},
    {FileType::code, {"c",  "h",   "cc",   "cpp", "cxx", "hpp",  "hh",    "py",    "js",  "mjs", "java",
                      "go", "rs",  "rb",   "php", "sh",  "bash", "pl",    "swift", "kt",  "cs",  "m",
                      "mm", "css", "scss", "lua", "hs",  "sql",  "cmake", "el",    "jsx", "tsx"}},
    {FileType::program,
     {"so", "a", "o", "dll", "exe", "bin", "elf", "out", "pyc", "class", "wasm", "dylib", "ko", "lib", "obj",
      "msi", "node", "efi"}},
};

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

FileType typeOfExtension(std::string_view extension) {
  const std::string lower = lowerCase(extension);
  for (const Family& family : kFamilies) {
    for (const char* known : family.extensions) {
      if (known != nullptr && lower == known) return family.type;
    }
  }
  return FileType::other;
}

}  // namespace

FileType fileTypeOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return FileType::other;
  const FileType type = typeOfExtension(name.substr(dot + 1));
  if (type != FileType::other) return type;
  // "libz.so.1.2.13": a shared library with its version after the extension.
  const std::string lower = lowerCase(name);
  const std::size_t library = lower.rfind(".so.");
  if (library != std::string::npos && library > 0 &&
      lower.find_first_not_of("0123456789.", library + 4) == std::string::npos) {
    return FileType::program;
  }
  return FileType::other;
}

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
