#pragma once

// `ostrel-view --benchmark-open FILE`: opens a saved tree the way the window
// does and prints how long each step takes: reading, decoding, adopting it,
// the first frame of the window with the sunburst (layout and drawing), the
// treemap's first frame, and a hover (one hit test over the drawn segments).
// Run it under QT_QPA_PLATFORM=offscreen (main sets it when unset).

#include <QString>
#include <cstdio>

namespace OstrelView {

/// Returns the process's exit status: 0, or 1 when the file cannot be opened.
int runOpenBenchmark(const QString& file, std::FILE* out);

}  // namespace OstrelView
