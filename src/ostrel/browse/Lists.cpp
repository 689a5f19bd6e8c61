/*
 * Routes the browser's keys between the folder view and the list of largest files, and keeps the
 * filter while it is typed. takes() decides for each action whether the lists deal with it. type()
 * edits the pending text in typed_ and hands it to the Browser on Enter. draw() shows whichever
 * list is open, and first remakes the list of largest files when the browser's size kind, hidden
 * setting or filter no longer match the query it was made with. The list points into the Browser's
 * tree, so replaceTree() reads the cursor's path before the tree is replaced and remakes the list
 * afterwards.
 */
#include "Lists.h"

#include <curses.h>

#include "LargestScreen.h"

namespace Ostrel {

namespace {

constexpr int kEscape = 27;

// Terminals send Backspace as KEY_BACKSPACE, DEL (127) or Ctrl-H (8).
bool isBackspace(int key) { return key == KEY_BACKSPACE || key == 127 || key == 8; }
bool isEnter(int key) { return key == KEY_ENTER || key == '\r' || key == '\n'; }

bool isMove(Action action) {
  return action == Action::up || action == Action::down || action == Action::pageUp ||
         action == Action::pageDown || action == Action::first || action == Action::last;
}

// Moves the cursor of `list`, a Browser or LargestFiles.
void moveIn(auto& list, Action action) {
  const auto page = static_cast<std::ptrdiff_t>(std::max(1, LINES - 2));
  switch (action) {
    case Action::up:
      list.moveCursor(-1);
      break;
    case Action::down:
      list.moveCursor(1);
      break;
    case Action::pageUp:
      list.moveCursor(-page);
      break;
    case Action::pageDown:
      list.moveCursor(page);
      break;
    case Action::first:
      list.moveToFirst();
      break;
    case Action::last:
      list.moveToLast();
      break;
    default:
      break;
  }
}

}  // namespace

bool Lists::takes(Action action, Browser& browser, std::string& message, const Look& look) {
  if (action == Action::largest) {
    if (largest_) {
      // The same key closes the list when it is open. Closing also drops type_, so a type chosen
      // in the types view ends with the list.
      closeLargest();
    } else if (!browser.folder().keepsFiles()) {
      message = say(look.language,
                    {"This scan holds folders only, no files", "В этом скане только папки, без файлов"});
    } else {
      openLargest(browser);
    }
    return true;
  }
  // Typing always starts from empty text, not from the pattern in force; emplace clears any
  // earlier text.
  if (action == Action::filter) {
    typed_.emplace();
    return true;
  }
  if (isMove(action)) {
    if (largest_) {
      moveIn(*largest_, action);
    } else {
      moveIn(browser, action);
    }
    return true;
  }
  // In the folder view every other action goes back to the session.
  if (!largest_) return false;
  switch (action) {
    case Action::open:
      // Open on an empty list is still taken, so the session does not act on it.
      if (largest_->count() > 0) {
        const std::size_t at = largest_->cursor();
        // Cursor, folder and name are read before closeLargest() destroys the list they come from.
        browser.showLeaf(largest_->folderOf(at), largest_->file(at).rawName);
        closeLargest();
      }
      return true;
    case Action::leave:
      closeLargest();
      return true;
    // Every sort key is refused, because the list is only ordered by size.
    case Action::sortBySize:
    case Action::sortByName:
    case Action::sortByItems:
    case Action::sortByTime:
    case Action::sortByChange:
      message = say(look.language, {"The largest files go by size: F goes back to the folder view",
                                    "Самые большие файлы идут по размеру: F — назад к папке"});
      return true;
    case Action::information:
      message = say(look.language, {"Enter opens the file's folder, where i tells about it",
                                    "Enter откроет папку файла, там i расскажет о нём"});
      return true;
    // The list is not remade here; draw() sees that showHidden differs from the list's query and
    // remakes it.
    case Action::hidden:
      browser.setShowHidden(!browser.showsHidden());
      return true;
    default:
      return false;
  }
}

// Needs isTyping(), because typed_ is dereferenced without a check.
std::string Lists::type(int key, Browser& browser, const Look& look) {
  std::string& typed = *typed_;
  if (key == kEscape) {
    typed_.reset();
  } else if (isEnter(key)) {
    const bool wasActive = browser.filter().isActive();
    // Empty text gives an inactive filter. "Filter off" is said only when an active filter was
    // removed this way.
    browser.setFilter(NameFilter(std::move(typed)));
    typed_.reset();
    if (!browser.filter().isActive() && wasActive) return say(look.language, {"Filter off", "Фильтр снят"});
  } else if (isBackspace(key)) {
    // A whole character: its continuation bytes, then its first.
    while (!typed.empty() && (static_cast<unsigned char>(typed.back()) & 0xC0) == 0x80) typed.pop_back();
    // For "aé" (bytes 61 C3 A9), the loop pops A9, stops at C3, and this line pops C3, leaving
    // "a".
    if (!typed.empty()) typed.pop_back();
  } else if (key >= 0x20 && key <= 0xFF && key != 127) {
    // Each byte of a multibyte character arrives as its own key and is pushed in turn. Control
    // bytes and DEL are kept out by the range check.
    typed.push_back(static_cast<char>(key));
  }
  return {};
}

// A first Esc removes the filter and a second closes the list. In the folder view closeLargest()
// changes nothing.
std::string Lists::escape(Browser& browser, const Look& look) {
  if (browser.filter().isActive()) {
    browser.setFilter(NameFilter());
    return say(look.language, {"Filter off", "Фильтр снят"});
  }
  closeLargest();
  return {};
}

void Lists::moveDown(Browser& browser) {
  if (largest_) {
    largest_->moveCursor(1);
  } else {
    browser.moveCursor(1);
  }
}

std::optional<std::string> Lists::selectedPath() const {
  if (!largest_ || largest_->count() == 0) return std::nullopt;
  return largest_->pathOf(largest_->cursor());
}

// Builds a throwaway Marks, so the set rules apply: a path inside a listed folder counts with that
// folder, and a path listed twice is toggled off again.
Marks::Freed Lists::freedBy(const std::vector<std::string>& paths, const OstrelCore::ScanTree& tree) {
  Marks marks;
  for (const std::string& path : paths) (void)marks.toggle(path);
  return marks.freed(tree);
}

LargestQuery Lists::queryOf(const Browser& browser) const {
  LargestQuery query{.sizeKind = browser.sizeKind(),
                     .showHidden = browser.showsHidden(),
                     .restriction = restriction_,
                     .filter = browser.filter(),
                     .now = static_cast<std::int64_t>(std::time(nullptr)),
                     .limit = LargestFiles::kLimit};
  // A type chosen in the types view overrides the command line's extension restriction for this
  // list only.
  if (type_) {
    query.restriction.types = type_->first;
    query.typeName = type_->second;
  }
  return query;
}

void Lists::showType(const Browser& browser, std::vector<std::string> extensions, std::string name) {
  type_.emplace(std::move(extensions), std::move(name));
  openLargest(browser);
}

void Lists::closeLargest() {
  largest_.reset();
  type_.reset();
}

void Lists::openLargest(const Browser& browser) {
  largest_.emplace(browser.tree(), browser.folderPath(), queryOf(browser));
}

void Lists::remake(const Browser& browser, const std::optional<std::string>& path, std::size_t position) {
  // The list stays below the folder it was made for, or what is left of it.
  largest_.emplace(browser.tree(), browser.folderPath(), queryOf(browser));
  // Without a path, for example when the list was empty, the cursor is left wherever the new list
  // puts it.
  if (path) largest_->placeCursor(*path, position);
}

void Lists::replaceTree(Browser& browser, OstrelCore::ScanTree tree) {
  // Where the cursor is, read before the tree it points into goes.
  const std::optional<std::string> path = selectedPath();
  // Position 0 when no list is open; it is only used when largest_ exists.
  const std::size_t position = largest_ ? largest_->cursor() : 0;
  browser.replaceTree(std::move(tree));
  // The folder view needs nothing here, because Browser::replaceTree has already taken the tree.
  if (largest_) remake(browser, path, position);
}

void Lists::draw(Browser& browser, const Look& look, const std::string& message, const Marks& marks,
                 const std::optional<Marks::Freed>& freed) {
  if (largest_) {
    // What the list was made for changed since (a, e, /): it is made again.
    const LargestQuery& made = largest_->query();
    // Only the settings that can change while the list is open are compared: size kind, hidden
    // entries and the filter's pattern.
    if (made.sizeKind != browser.sizeKind() || made.showHidden != browser.showsHidden() ||
        made.filter.pattern() != browser.filter().pattern()) {
      remake(browser, selectedPath(), largest_->cursor());
    }
    drawLargest(*largest_, browser, look, message, marks, freed);
  } else {
    drawBrowser(browser, look, message, marks, freed);
  }
  // The prompt is drawn last, so it covers the footer of either list.
  if (typed_) drawFilterPrompt(*typed_, look);
}

}  // namespace Ostrel
