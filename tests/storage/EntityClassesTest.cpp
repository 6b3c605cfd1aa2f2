/*
 * Checks that the storage entity classes match the model the storage manager loads, and that
 * records saved and fetched through VXOfflineStorage come back as those classes. The first test
 * inserts one unsaved record per entity into the container's view context. It then compares the
 * record's entity description with what each class declares: class name, attribute count, and each
 * attribute's type. The second test runs each save operation once, then fetches and downcasts the
 * results to read them through their typed getters. Both tests build mock time and a temporary
 * store before they reach the storage manager.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ManagedObjectContext.hpp"
#include "storage/EventCount.hpp"
#include "storage/UserFlow.hpp"
#include "storage/VXOfflEvents.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "storage/VXSessions.hpp"
#include "storage/VXStorageManager.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/TemporaryStore.hpp"

namespace vexora {
namespace {

using platform::AttributeType;

// A name and attribute type pair: the common form in which a class's declarations are compared
// with the model's description.
struct Declared {
  std::string_view name;
  AttributeType type;
};

// Strips a typed attribute descriptor down to name and type, so descriptors of different value
// types fit in one vector.
template <class T>
Declared declared(platform::Attribute<T> attribute) {
  return {attribute.name, attribute.type};
}

// One entity's expected shape: its name and every attribute its class declares.
struct EntityCase {
  std::string_view entity;
  std::vector<Declared> attributes;
};

// Each class declares exactly the attributes of its entity in the model, with their types.
TEST(EntityClassesTest, ClassesDeclareTheModelsAttributesAndTypes) {
  // Cases of seven, three, one and two attributes; with the size check below, an attribute the
  // model has but the class lacks fails the case too.
  const std::vector<EntityCase> cases = {
      {VXOfflEvents::entityName,
       {declared(VXOfflEvents::vx_cNameAttribute), declared(VXOfflEvents::vx_cDateAttribute),
        declared(VXOfflEvents::vx_cTimeAttribute), declared(VXOfflEvents::vx_cDurationAttribute),
        declared(VXOfflEvents::vx_countAttribute), declared(VXOfflEvents::vx_cParamAttribute),
        declared(VXOfflEvents::createdDateAttribute)}},
      {VXSessions::entityName,
       {declared(VXSessions::start_dateAttribute), declared(VXSessions::end_dateAttribute),
        declared(VXSessions::idAttribute)}},
      {EventCount::entityName, {declared(EventCount::eventCountAttribute)}},
      {UserFlow::entityName,
       {declared(UserFlow::userFlowAttribute), declared(UserFlow::idAttribute)}},
  };
  test::MockTimeEnvironment env;
  test::TemporaryStore store;
  // Taken from the same manager the save and fetch operations use, so the model checked is the one
  // they store with.
  auto container = VXOfflineStorage::vx_StorageManager().persistentContainer();
  ASSERT_TRUE(container);
  for (const auto& c : cases) {
    // All entities share one loop, so failures are labelled with the entity they came from.
    SCOPED_TRACE(std::string(c.entity));
    // The library's own model, as the manager loaded it; the record is never saved.
    const auto record = container->viewContext().insertNewObject(c.entity);
    ASSERT_TRUE(record);
    // The description comes from a live record, so it is what the loaded model actually holds, not
    // what the class claims.
    const auto* entity = &record->entity();
    EXPECT_EQ(entity->className, c.entity);
    // Equal sizes plus every expected name found means the sets match, given the expected names
    // are distinct.
    ASSERT_EQ(entity->attributes.size(), c.attributes.size());
    for (const auto& attribute : c.attributes) {
      // An ASSERT failure here returns from the whole test, so the remaining entities go unchecked
      // after the first missing attribute.
      const auto* described = entity->attribute(attribute.name);
      ASSERT_TRUE(described) << attribute.name;
      EXPECT_EQ(described->type, attribute.type) << attribute.name;
    }
  }
}

// What the store operations save and fetch are records of the entity classes, readable through
// their typed properties.
TEST(EntityClassesTest, StoredRecordsAreOfTheirEntityClass) {
  test::MockTimeEnvironment env;
  test::TemporaryStore store;
  // No "date" key is given, which is why the date getter is expected to be empty below.
  VXOfflineStorage::vx_SaveEvent(
      {{"name", "open"}, {"countEvent", "3"}, {"params", nlohmann::json::array()}});
  VXOfflineStorage::vx_SaveSession({});
  VXOfflineStorage::vx_SaveUserFlow("Home");
  // The first request creates the counter record, reporting "1" and storing "2" for age.
  VXOfflineStorage::getEventCountFor(EventTypeForCount::age, [](const std::string&) {});

  const auto events = VXOfflineStorage::vx_FetchAllStoredEvents().first;
  ASSERT_EQ(events.size(), 1u);
  // Null if the fetch returned a plain managed object rather than the entity class; the ASSERT
  // stops the test before a dereference.
  const auto event = std::dynamic_pointer_cast<VXOfflEvents>(events[0]);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->vx_cName(), "open");
  EXPECT_EQ(event->vx_count(), "3");
  EXPECT_EQ(event->vx_cParam(), nlohmann::json::array());
  EXPECT_FALSE(event->vx_cDate());

  const auto sessions = VXOfflineStorage::vx_FetchAllSessions().first;
  ASSERT_EQ(sessions.size(), 1u);
  const auto session = std::dynamic_pointer_cast<VXSessions>(sessions[0]);
  ASSERT_TRUE(session);
  // An empty dictionary makes start_date the mock clock's now and id its whole wall-clock seconds
  // as text.
  EXPECT_EQ(session->start_date(), env.clock().now());
  EXPECT_EQ(session->id(), std::to_string(test::ManualClock::kDefaultWallSeconds));

  const auto flows = VXOfflineStorage::vx_FetchAllUserFlow().first;
  ASSERT_EQ(flows.size(), 1u);
  const auto flow = std::dynamic_pointer_cast<UserFlow>(flows[0]);
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->userFlow(), "Home");

  auto container = VXOfflineStorage::vx_StorageManager().persistentContainer();
  platform::ManagedObjectContext::Objects counts;
  // No storage operation fetches the counter, so it is read through the view context with the
  // class's own fetch request.
  container->viewContext().fetch(EventCount::fetchRequest(), counts);
  ASSERT_EQ(counts.size(), 1u);
  const auto count = std::dynamic_pointer_cast<EventCount>(counts[0]);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->eventCount()->at("age"), "2");
}

}  // namespace
}  // namespace vexora
