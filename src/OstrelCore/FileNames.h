#pragma once

// The names and paths a saved scan may hold: what a file system can, so that
// whatever one program writes, every program reads back, and no name is
// larger than a name can be. The export reader and the tree decoder both ask
// here. Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace OstrelCore::FileNames {

/// NAME_MAX of Linux and macOS: the bytes of one name.
inline constexpr std::size_t kMaxNameBytes = 255;
/// PATH_MAX less its NUL: the bytes of a path opened whole, as a scan's root is.
inline constexpr std::size_t kMaxPathBytes = 4095;

/// The bytes `text` took on disk at least. Writers put U+FFFD for each
/// ill-formed sequence of a name that is not UTF-8 (one to three bytes), so
/// each U+FFFD counts as one byte: a name of 255 bytes that are not UTF-8 is
/// 765 bytes of text, and still a name.
[[nodiscard]] std::size_t bytesOnDisk(std::string_view text) noexcept;

enum class NameProblem {
  none,
  empty,
  notAName,  ///< ".", "..", or a "/" or NUL in it
  tooLong,   ///< more than kMaxNameBytes bytes on disk
};

/// What keeps `name` from being the name of an entry in a folder.
[[nodiscard]] NameProblem problemWith(std::string_view name) noexcept;

/// Empty when `path` can be a scan's root: absolute, without NUL, at most
/// kMaxPathBytes bytes on disk, each name in it at most kMaxNameBytes; else
/// what is wrong ("a name in it is 300 bytes long; a name is at most 255").
[[nodiscard]] std::string problemWithRoot(std::string_view path);

/// `text` as a message shows it: whole when short, else its first 64 bytes,
/// "..." and its length ("nnnn... (2097152 bytes)").
[[nodiscard]] std::string shown(std::string_view text);

}  // namespace OstrelCore::FileNames
