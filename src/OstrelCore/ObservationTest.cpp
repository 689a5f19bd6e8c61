#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OstrelCore/Observation.h"

namespace OstrelCore {
namespace {

TEST(Published, DeliversTheCurrentValueThenEveryAssignmentBeforeStoringIt) {
  ObjectWillChange willChange;
  Published<int> property(1, &willChange);
  std::vector<std::string> log;
  const Subscription signal =
      willChange.subscribe([&] { log.push_back("willChange, stored " + std::to_string(property.value())); });
  const Subscription values = property.subscribe([&](const int& value) {
    log.push_back("value " + std::to_string(value) + ", stored " + std::to_string(property.value()));
  });

  property.assign(2);
  property.assign(2);  // equal: delivered all the same

  const std::vector<std::string> expected = {
      "value 1, stored 1",                          // on subscription
      "willChange, stored 1", "value 2, stored 1",  // before storing
      "willChange, stored 2", "value 2, stored 2",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(property.value(), 2);
}

TEST(Published, DeliversOnlyWhileTheSubscriptionLives) {
  auto property = std::make_unique<Published<int>>(0);
  std::vector<std::string> log;
  Subscription second;
  // The first subscriber cancels the second in the middle of a delivery.
  Subscription first = property->subscribe([&](const int& value) {
    log.push_back("first " + std::to_string(value));
    second.cancel();
  });
  second = property->subscribe([&](const int& value) { log.push_back("second " + std::to_string(value)); });
  property->assign(1);

  Subscription moved = std::move(first);  // a moved subscription keeps delivering
  {
    const Subscription third =
        property->subscribe([&](const int& value) { log.push_back("third " + std::to_string(value)); });
  }
  property->assign(2);
  moved = Subscription();  // assigning over a subscription ends it
  property->assign(3);

  const std::vector<std::string> expected = {"first 0", "second 0", "first 1", "third 1", "first 2"};
  EXPECT_EQ(log, expected);

  // A subscription may outlive what it subscribed to.
  Subscription outliving = property->subscribe([](const int&) {});
  property.reset();
  outliving.cancel();
}

}  // namespace
}  // namespace OstrelCore
