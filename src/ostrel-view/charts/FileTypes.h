#pragma once

// The file families of the library (OstrelCore/FileTypes.h) as the charts
// show them: each family's name in the viewer's language and its colour.
// Pure; any thread.

#include <QColor>
#include <QString>

#include "OstrelCore/FileTypes.h"

namespace OstrelView {

using OstrelCore::FileType;
using OstrelCore::fileTypeOf;
using OstrelCore::kFileTypes;

/// The family's name for the legend, in the viewer's language.
[[nodiscard]] QString fileTypeName(FileType type);

/// The family's colour: eight hues far apart, all light enough for dark text.
[[nodiscard]] QColor fileTypeColour(FileType type);

}  // namespace OstrelView
