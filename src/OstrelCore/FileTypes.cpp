/*
 * Maps a file name to a family by its extension. The extension is the text after the last dot, in
 * ASCII lower case, and a shared library's trailing version becomes "so". The family is the first
 * table in kFamilies that lists that extension. The tables sit in FileType's order, so a table's
 * index is its enum value. The last entry is empty, so FileType::other is the result for any
 * extension no table lists. extensionsOf hands out the same tables.
 */
#include "OstrelCore/FileTypes.h"

#include <array>

namespace OstrelCore {
namespace {

using namespace std::string_view_literals;

// Entries are lower case because extensionOf lowers what it returns and fileTypeOfExtension
// compares exactly. An entry listed in two tables would always resolve to the earlier one.
constexpr std::string_view kImages[] = {"jpg"sv,  "jpeg"sv, "png"sv,  "gif"sv,  "bmp"sv, "tif"sv, "tiff"sv,
                                        "webp"sv, "heic"sv, "heif"sv, "avif"sv, "raw"sv, "cr2"sv, "cr3"sv,
                                        "nef"sv,  "arw"sv,  "dng"sv,  "orf"sv,  "rw2"sv, "svg"sv, "ico"sv,
                                        "psd"sv,  "xcf"sv,  "kra"sv,  "exr"sv,  "jxl"sv};
constexpr std::string_view kVideo[] = {"mp4"sv,  "mkv"sv, "avi"sv, "mov"sv,  "wmv"sv, "flv"sv,
                                       "webm"sv, "m4v"sv, "mpg"sv, "mpeg"sv, "ts"sv,  "mts"sv,
                                       "m2ts"sv, "vob"sv, "3gp"sv, "ogv"sv};
constexpr std::string_view kAudio[] = {"mp3"sv,  "flac"sv, "wav"sv,  "ogg"sv,  "oga"sv, "opus"sv,
                                       "m4a"sv,  "aac"sv,  "wma"sv,  "aiff"sv, "aif"sv, "ape"sv,
                                       "alac"sv, "mid"sv,  "midi"sv, "mka"sv};
constexpr std::string_view kDocuments[] = {
    "pdf"sv, "doc"sv, "docx"sv, "odt"sv,  "rtf"sv, "txt"sv,  "md"sv,   "tex"sv, "xls"sv,   "xlsx"sv,
    "ods"sv, "csv"sv, "ppt"sv,  "pptx"sv, "odp"sv, "epub"sv, "djvu"sv, "fb2"sv, "mobi"sv,  "html"sv,
    "htm"sv, "xml"sv, "json"sv, "yaml"sv, "yml"sv, "log"sv,  "ps"sv,   "odg"sv, "pages"sv, "numbers"sv};
constexpr std::string_view kArchives[] = {
    "zip"sv, "tar"sv,  "gz"sv,  "tgz"sv,  "bz2"sv,      "tbz2"sv, "xz"sv,       "txz"sv,
    "zst"sv, "7z"sv,   "rar"sv, "lz"sv,   "lz4"sv,      "lzma"sv, "z"sv,        "cab"sv,
    "deb"sv, "rpm"sv,  "apk"sv, "jar"sv,  "iso"sv,      "img"sv,  "dmg"sv,      "qcow2"sv,
    "vdi"sv, "vmdk"sv, "vhd"sv, "vhdx"sv, "squashfs"sv, "snap"sv, "appimage"sv, "cpio"sv};
constexpr std::string_view kCode[] = {
    "c"sv,  "h"sv,   "cc"sv,   "cpp"sv, "cxx"sv, "hpp"sv,  "hh"sv,    "py"sv,    "js"sv,  "mjs"sv, "java"sv,
    "go"sv, "rs"sv,  "rb"sv,   "php"sv, "sh"sv,  "bash"sv, "pl"sv,    "swift"sv, "kt"sv,  "cs"sv,  "m"sv,
    "mm"sv, "css"sv, "scss"sv, "lua"sv, "hs"sv,  "sql"sv,  "cmake"sv, "el"sv,    "jsx"sv, "tsx"sv};
constexpr std::string_view kPrograms[] = {"so"sv,  "a"sv,   "o"sv,   "dll"sv,   "exe"sv,  "bin"sv,
                                          "elf"sv, "out"sv, "pyc"sv, "class"sv, "wasm"sv, "dylib"sv,
                                          "ko"sv,  "lib"sv, "obj"sv, "msi"sv,   "node"sv, "efi"sv};

// In FileType's order, other last and empty.
constexpr std::array<std::span<const std::string_view>, kFileTypeCount> kFamilies = {
    kImages, kVideo, kAudio, kDocuments, kArchives, kCode, kPrograms, {}};

// ASCII only: bytes outside A to Z, including those above 127, pass through unchanged, so
// non-ASCII bytes in a name are kept as they are.
constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isDigitOrDot(char c) noexcept { return (c >= '0' && c <= '9') || c == '.'; }

// "libz.so.1.2.13": a name ending in ".so." and digits and dots, with more
// before the ".so" than nothing.
bool isVersionedLibrary(std::string_view name) noexcept {
  std::size_t end = name.size();  // then the start of the digits and dots at the end
  while (end > 0 && isDigitOrDot(name[end - 1])) --end;
  // Worked for "libz.so.1.2.13": the loop stops at the 'o', leaving end 7, where name[7] is the
  // dot after "so" and name[4] the dot before it. end >= 4 demands a character before ".so", so
  // "so.1" (end 2) and ".so.1" (end 3) fail. end < size demands a trailing run, so "x.so.1a"
  // fails.
  return end >= 4 && end < name.size() && name[end] == '.' && name[end - 3] == '.' &&
         lower(name[end - 2]) == 's' && lower(name[end - 1]) == 'o';
}

}  // namespace

// The output is cleared first, so a reused string never keeps an earlier result. No dot, a dot
// only at index 0 (as in ".bashrc") or a trailing dot all leave it empty.
void extensionOf(std::string_view name, std::string& out) {
  out.clear();
  // Only the last part counts: "a.TAR.GZ" gives "gz", and ".config.json" gives "json" because its
  // last dot is not at index 0.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return;
  std::string_view extension = name.substr(dot + 1);
  // A version's last number is no extension of any family: the library's is.
  if (extension.find_first_not_of("0123456789") == std::string_view::npos && isVersionedLibrary(name)) {
    extension = "so";
  }
  out.assign(extension);
  // Lowering runs after the assignment, so the replaced "so" and any listed extension end up
  // matching the lower-case tables.
  for (char& c : out) c = lower(c);
}

std::string extensionOf(std::string_view name) {
  std::string extension;
  extensionOf(name, extension);
  return extension;
}

// Linear search over every table with an exact match, so the caller must pass lower case. An empty
// extension matches no entry and falls through to other.
FileType fileTypeOfExtension(std::string_view extension) noexcept {
  for (std::size_t family = 0; family < kFamilies.size(); ++family) {
    for (const std::string_view known : kFamilies[family]) {
      // The cast is valid because each table's position in kFamilies equals its FileType value.
      if (known == extension) return static_cast<FileType>(family);
    }
  }
  return FileType::other;
}

FileType fileTypeOf(std::string_view name) {
  std::string extension;
  extensionOf(name, extension);
  return fileTypeOfExtension(extension);
}

std::span<const std::string_view> extensionsOf(FileType type) noexcept {
  const auto index = static_cast<std::size_t>(type);
  // A value outside the enum gets an empty span instead of a read past the array. FileType::other
  // gets its own empty entry.
  return index < kFamilies.size() ? kFamilies[index] : std::span<const std::string_view>();
}

}  // namespace OstrelCore
