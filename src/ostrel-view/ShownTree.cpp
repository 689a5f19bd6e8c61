/*
 * Keeps the shown tree, its folder marks, the trail from root to centre and the comparison with a
 * baseline in step, and signals after each change. show rebuilds all of them, the navigation calls
 * only cut or extend the trail, and setBaseline rebuilds the comparison.
 */
#include "ShownTree.h"

#include <algorithm>
#include <span>
#include <string>

namespace OstrelView {

using OstrelCore::ScanNode;

void ShownTree::show(OstrelCore::ScanTree tree, Origin origin, bool keepPlace) {
  // The place to come back to: the folders from the root to the centre, by path.
  std::vector<std::string> place;
  if (keepPlace) {
    for (const ScanNode& node : trail_) place.push_back(node.url().path());
  }
  tree_ = std::move(tree);
  origin_ = origin;
  marks_ = std::make_shared<const FolderMarks>(tree_->result);
  trail_.assign(1, tree_->root);
  // place[0] is the old root and is skipped; each later path is looked up among the last match's
  // children, stopping at the first miss, so an old trail /a, /a/b, /a/b/c whose /a/b/c is gone
  // leaves /a, /a/b.
  for (std::size_t i = 1; i < place.size(); ++i) {
    const std::span<const ScanNode> children = trail_.back().children();
    const auto found = std::find_if(children.begin(), children.end(),
                                    [&](const ScanNode& child) { return child.url().path() == place[i]; });
    if (found == children.end()) break;
    trail_.push_back(*found);
  }
  comparison_ = baseline_ ? std::make_shared<const Comparison>(baseline_, tree_->root.url().path()) : nullptr;
  emit treeChanged();
  emit centreChanged();
}

void ShownTree::zoomInto(const std::vector<ScanNode>& chain) {
  if (chain.empty() || trail_.empty()) return;
  trail_.insert(trail_.end(), chain.begin(), chain.end());
  emit centreChanged();
}

void ShownTree::goBack() {
  if (trail_.size() <= 1) return;
  trail_.pop_back();
  emit centreChanged();
}

void ShownTree::goTo(std::size_t index) {
  // Rejects the current centre and any index past it: on a trail of three, goTo(2) does nothing.
  if (index + 1 >= trail_.size()) return;
  trail_.resize(index + 1);
  emit centreChanged();
}

void ShownTree::setBaseline(std::shared_ptr<const Baseline> baseline) {
  baseline_ = std::move(baseline);
  comparison_ =
      baseline_ && tree_ ? std::make_shared<const Comparison>(baseline_, tree_->root.url().path()) : nullptr;
  emit baselineChanged();
  if (tree_) emit centreChanged();
}

std::optional<ScanNode> ShownTree::centre() const {
  if (trail_.empty()) return std::nullopt;
  return trail_.back();
}

}  // namespace OstrelView
