/*
 * Turns the sort keys and the time-column key into changes of the Browser and the Look, and
 * refuses with a footer message those the scan's data cannot serve. scrollHelp moves the help
 * box's top line without overflowing an int.
 */
#include "Navigation.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace Ostrel {
namespace {

constexpr Words kNoTimes{"This scan holds no modification times", "В этом скане нет времени изменения"};

}  // namespace

std::string sortBrowser(Browser& browser, Action action, Language language) {
  switch (action) {
    case Action::sortBySize:
      browser.sortBy(SortKey::size);
      break;
    case Action::sortByName:
      browser.sortBy(SortKey::name);
      break;
    case Action::sortByItems:
      browser.sortBy(SortKey::items);
      break;
    case Action::sortByTime:
      // A refused key leaves the current order unchanged.
      if (!browser.hasModificationTimes()) return say(language, kNoTimes);
      browser.sortBy(SortKey::modified);
      break;
    case Action::sortByChange:
      if (!browser.hasBaseline()) {
        return say(language, {"No older scan to compare with (--diff OLD)",
                              "Нет прошлого скана для сравнения (--diff)"});
      }
      browser.sortBy(SortKey::change);
      break;
    default:
      break;
  }
  return {};
}

std::string toggleTimeColumn(const Browser& browser, Look& look) {
  if (!browser.hasModificationTimes()) return say(look.language, kNoTimes);
  look.modificationTimes = !look.modificationTimes;
  return {};
}

// Only the lower bound is kept here, and top never goes below 0; the upper bound is left to the
// drawing.
bool scrollHelp(int& top, Action action, int pageRows) {
  const int page = std::max(1, pageRows);
  switch (action) {
    case Action::up:
      top = std::max(0, top - 1);
      return true;
    case Action::down:
      // Saturates at INT_MAX instead of overflowing.
      top = top < std::numeric_limits<int>::max() ? top + 1 : top;
      return true;
    case Action::pageUp:
      top = std::max(0, top - page);
      return true;
    case Action::pageDown:
      // Near INT_MAX a page down leaves top unchanged rather than wrapping to a negative value.
      top = top < std::numeric_limits<int>::max() - page ? top + page : top;
      return true;
    case Action::first:
      top = 0;
      return true;
    case Action::last:
      top = std::numeric_limits<int>::max();  // drawHelp brings it back to the last page
      return true;
    default:
      return false;
  }
}

}  // namespace Ostrel
