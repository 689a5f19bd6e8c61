#pragma once

// FileTypes sorts files into a few families by the extension of their names:
// images, video, audio, documents, archives and disk images, source code,
// programs and libraries, and the rest. The extension is what follows the
// last dot of the name, when that dot is neither the name's first character
// (".bashrc" has none) nor its last ("trailing." has none), in lower case
// (ASCII letters only, whatever the locale); a shared library's version
// counts as the library it is ("libz.so.1.2.13" has the extension "so").
// Each extension belongs to one family at most ("ts" is video, not code);
// an extension no family knows, and no extension, is FileType::other.
// Names are taken as bytes, so any name is fine, valid UTF-8 or not. Pure;
// any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace OstrelCore {

enum class FileType : std::uint8_t { image, video, audio, document, archive, code, program, other };

/// Every family, in this order (FileType's values are 0…7).
inline constexpr FileType kFileTypes[] = {FileType::image,    FileType::video,   FileType::audio,
                                          FileType::document, FileType::archive, FileType::code,
                                          FileType::program,  FileType::other};
inline constexpr std::size_t kFileTypeCount = std::size(kFileTypes);

/// The extension of `name` (see above); "" for none.
/// **Example**: extensionOf("a.TAR.GZ") is "gz", extensionOf("libz.so.1.2.13") "so".
[[nodiscard]] std::string extensionOf(std::string_view name);

/// As above, into `out`, whose storage is reused: a loop over many names
/// allocates nothing once `out` has grown to the longest extension.
void extensionOf(std::string_view name, std::string& out);

/// The family of an extension as extensionOf gives it (lower case, no dot).
[[nodiscard]] FileType fileTypeOfExtension(std::string_view extension) noexcept;

/// The family of a file's name: fileTypeOfExtension(extensionOf(name)).
[[nodiscard]] FileType fileTypeOf(std::string_view name);

/// The extensions the family is made of, lower case; none for
/// FileType::other, which is every other extension and none.
[[nodiscard]] std::span<const std::string_view> extensionsOf(FileType type) noexcept;

}  // namespace OstrelCore
