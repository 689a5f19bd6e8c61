#pragma once

// What the browser draws: the scanning screen, the folder list with its
// header and footer, and the boxes drawn over it (delete confirmation,
// information on one entry, help). Every name and path goes through
// TerminalText before it reaches ncurses, so no byte of a name is ever
// written raw to the terminal. Main thread only; draws on the current screen.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "Browser.h"
#include "Marks.h"
#include "OstrelCore/SizeText.h"
#include "OstrelCore/TerminalText.h"
#include "Words.h"

namespace Ostrel {

using OstrelCore::SizeText::SizeStyle;

/// How things look: decided by the terminal and the user's keys.
struct Look {
  bool colour = false;
  OstrelCore::TerminalText::Charset charset = OstrelCore::TerminalText::Charset::utf8;
  SizeStyle sizeStyle = SizeStyle::binary;
  /// The words' language (Words.h), by the same rule as sizeStyle.
  Language language = Language::english;
  bool plainBytes = false;
  /// The modification-time column (m).
  bool modificationTimes = false;
};

struct ScanningView {
  std::string rootPath = {};  ///< raw bytes
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  std::int64_t folders = 0;
  std::string currentPath = {};  ///< raw bytes; empty before the first report
  std::chrono::steady_clock::duration elapsed{};
  bool rescan = false;
};

/// A name or path as the terminal may show it.
[[nodiscard]] std::string shown(std::string_view raw, const Look& look);

void drawScanning(const ScanningView& view, const Look& look);

/// The list, its header and its footer. `message` (already safe text)
/// replaces the footer unless it is empty. Marked entries show a "*", and
/// the header tells how many there are and what deleting them frees.
void drawBrowser(Browser& browser, const Look& look, const std::string& message, const Marks& marks,
                 const std::optional<Marks::Freed>& freed);

/// The confirmation over the list, naming the entry and its size.
void drawDeleteConfirmation(const Browser& browser, const Entry& entry, const Look& look);

/// The confirmation of a deletion of the marks at `paths` (the first few
/// named, and how many), with what it frees (`freed`), or of a move to the
/// trash of the marks or of one entry.
void drawMarksConfirmation(const std::vector<std::string>& paths, bool toTrash,
                           const std::optional<Marks::Freed>& freed, const Look& look);

/// Everything known about one entry, over the list.
void drawInformation(const Browser& browser, const Entry& entry, const Look& look);

/// The help box, from its `top`th line when it is taller than the screen;
/// `top` is set to the first line shown (so it stays in range). Returns
/// whether it scrolls (its lines do not all fit).
bool drawHelp(const Look& look, int& top);

/// Puts on the terminal what drawBrowser drew (the boxes show themselves).
void present();

/// One line in the middle of the screen over what is there ("Deleting…").
void drawNotice(const std::string& text);

}  // namespace Ostrel
