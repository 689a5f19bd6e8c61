#pragma once

// FileTypes sorts files into a few families by the extension of their names,
// for the charts' colours: images, video, audio, documents, archives and disk
// images, source code, programs and libraries, and the rest. The extension is
// what follows the last dot, when the dot is not the name's first character,
// compared without case; a shared library's version ("libz.so.1.2.13") counts
// as the library it is. Pure; any thread.

#include <QColor>
#include <QString>
#include <cstdint>
#include <string_view>

namespace OstrelView {

enum class FileType : std::uint8_t { image, video, audio, document, archive, code, program, other };

inline constexpr FileType kFileTypes[] = {FileType::image,    FileType::video,   FileType::audio,
                                          FileType::document, FileType::archive, FileType::code,
                                          FileType::program,  FileType::other};

[[nodiscard]] FileType fileTypeOf(std::string_view name);

/// The family's name for the legend, in the viewer's language.
[[nodiscard]] QString fileTypeName(FileType type);

/// The family's colour: eight hues far apart, all light enough for dark text.
[[nodiscard]] QColor fileTypeColour(FileType type);

}  // namespace OstrelView
