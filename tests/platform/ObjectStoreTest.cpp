/*
 * Tests the SQLite-backed object store. A ManagedObjectModel parsed from JSON describes entities
 * and typed attributes, a PersistentContainer opens the store file for it, and its view context
 * inserts, changes, deletes, fetches and saves ManagedObject values. The fixture routes the file
 * manager to a TempHome and console output to a CapturingConsole, so the store lands at
 * storeFile() and messages can be counted. Tests change the file directly, with executeSql or raw
 * bytes, to force failed saves and damaged files. They then check what stays pending, what reaches
 * the file, and how ids, migration and recovery behave. fetch, save, execute and
 * loadPersistentStores return an error that tests as false on success, hence the EXPECT_FALSE
 * checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ManagedObjectContext.hpp"
#include "platform/ManagedObjectModel.hpp"
#include "platform/PersistentContainer.hpp"
#include "platform/Platform.hpp"
#include "support/CapturingConsole.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/TempHome.hpp"
#include "support/TemporaryStore.hpp"

namespace vexora::platform {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using test::executeSql;

// Two entities; Note has one attribute of each type the tests use: text, date, and transformable,
// which holds a JSON value.
const char* const kNotesModel = R"({"name": "Notes", "entities": [
  {"name": "Note", "attributes": [
    {"name": "title", "type": "text"}, {"name": "when", "type": "date"}, {"name": "payload", "type": "transformable"}]},
  {"name": "Tag", "attributes": [{"name": "label", "type": "text"}]}]})";

// Fails the current test with load's error text when load returns null, but still returns that
// null pointer.
std::shared_ptr<const ManagedObjectModel> model(const std::string& text = kNotesModel) {
  std::string error;
  auto m = ManagedObjectModel::load(text, error);
  EXPECT_TRUE(m) << error;
  return m;
}

// What a fetch hands out; empty when it failed.
ManagedObjectContext::Objects objectsOf(ManagedObjectContext& context,
                                        const FetchRequest& request) {
  ManagedObjectContext::Objects objects;
  context.fetch(request, objects);
  return objects;
}

// True when every value is std::monostate, the alternative an unset attribute holds.
bool allAbsent(const ManagedObject& object) {
  return std::all_of(object.values().begin(), object.values().end(), [](const AttributeValue& v) {
    return std::holds_alternative<std::monostate>(v);
  });
}

class ObjectStoreTest : public testing::Test {
 protected:
  // The message dereferences error only when the expectation fails, that is when an error exists;
  // the container is returned either way.
  std::unique_ptr<PersistentContainer> open(const std::string& modelText = kNotesModel) {
    auto container = std::make_unique<PersistentContainer>("Notes", model(modelText));
    auto error = container->loadPersistentStores();
    EXPECT_FALSE(error) << error->localizedDescription;
    return container;
  }
  std::shared_ptr<ManagedObject> insertNote(ManagedObjectContext& context,
                                            const std::string& title) {
    auto note = context.insertNewObject("Note");
    EXPECT_TRUE(note && note->setValue("title", title));
    return note;
  }
  std::vector<std::string> titles(ManagedObjectContext& context,
                                  FetchRequest request = FetchRequest("Note")) {
    ManagedObjectContext::Objects objects;
    EXPECT_FALSE(context.fetch(request, objects));
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o->textValue("title").value_or("<none>"));
    return out;
  }
  // Named after the container, under Application Support in the temporary home.
  fs::path storeFile() const { return home_.path() / "Application Support" / "Notes.sqlite"; }

  // Members are built in declaration order and destroyed in reverse, so scope_, which points at
  // home_ and console_, is made after them and undone first.
  test::MockTimeEnvironment env_;
  test::CapturingConsole console_;
  test::TempHome home_;
  Platform::ScopedOverride scope_{{.fileManager = &home_.fileManager(), .console = &console_}};
};

TEST(ManagedObjectModelTest, RefusesResourcesThatAreNotPlainModels) {
  // Each row must be refused with a non-empty error: bad JSON, no entity list, names that are not
  // plain identifiers, a name with the sqlite_ prefix, an unknown type, and names that repeat when
  // case is ignored.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{entities"},
      {"no entity list", R"({"name": "M"})"},
      {"quote in an entity name", R"({"entities": [{"name": "a\"b"}]})"},
      {"the engine's own prefix", R"({"entities": [{"name": "sqlite_master"}]})"},
      {"SQL in an attribute name",
       R"({"entities": [{"name": "E", "attributes": [{"name": "x; DROP TABLE E", "type": "text"}]}]})"},
      {"unknown type",
       R"({"entities": [{"name": "E", "attributes": [{"name": "x", "type": "blob"}]}]})"},
      {"attribute twice, apart from case",
       R"({"entities": [{"name": "E", "attributes": [{"name": "x", "type": "text"}, {"name": "X", "type": "date"}]}]})"},
      {"entity twice", R"({"entities": [{"name": "E"}, {"name": "e"}]})"},
  };
  for (const auto& [what, text] : cases) {
    std::string error;
    EXPECT_FALSE(ManagedObjectModel::load(text, error)) << what;
    EXPECT_FALSE(error.empty()) << what;
  }
}

TEST_F(ObjectStoreTest, ValuesOfEveryTypeSurviveReopening) {
  // A full nanosecond count, so any loss of precision in the file shows.
  const WallTime when = WallTime(std::chrono::nanoseconds(1772443800123456789));
  const json payload =
      json::parse(R"([{"name": "amount", "value": 12}, {"k": "v\u00e9", "n": null}])");
  {
    auto container = open();
    auto& context = container->viewContext();
    // Quotes and SQL text in a value must come back unchanged.
    auto note = insertNote(context, "it's \"quoted\"'); DROP TABLE Note; --");
    EXPECT_TRUE(note->setValue("when", when));
    EXPECT_TRUE(note->setValue("payload", AttributeValue(std::in_place_type<json>, payload)));
    // A Tag with every attribute unset; after reopening, allAbsent checks that none came back with
    // a value.
    EXPECT_TRUE(context.insertNewObject("Tag"));  // every attribute absent
    EXPECT_FALSE(context.save());
    // Saving swaps the temporary id for a permanent one.
    EXPECT_FALSE(note->objectID().isTemporaryID());
  }
  // A new container reads from the file, not from the first container's memory.
  auto container = open();
  ManagedObjectContext::Objects notes;
  ASSERT_FALSE(container->viewContext().fetch(FetchRequest("Note"), notes));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->textValue("title"), "it's \"quoted\"'); DROP TABLE Note; --");
  EXPECT_EQ(notes[0]->dateValue("when"), when);
  EXPECT_EQ(notes[0]->transformableValue("payload"), payload);
  auto tags = objectsOf(container->viewContext(), FetchRequest("Tag"));
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_TRUE(allAbsent(*tags[0]));
}

TEST_F(ObjectStoreTest, SetValueRefusesUnknownAttributesAndOtherTypes) {
  auto container = open();
  auto note = container->viewContext().insertNewObject("Note");
  // Unknown names and values of another type are refused, and a string is not taken as a
  // transformable value; allAbsent then shows nothing was stored.
  EXPECT_FALSE(note->setValue("nothing", std::string("x")));
  EXPECT_FALSE(note->setValue("title", env_.clock().now()));
  EXPECT_FALSE(note->setValue("when", std::string("yesterday")));
  EXPECT_FALSE(note->setValue("payload", std::string("text, not an archived value")));
  EXPECT_TRUE(allAbsent(*note));
  // An unknown entity gives a null object.
  EXPECT_FALSE(container->viewContext().insertNewObject("Nothing"));
}

TEST_F(ObjectStoreTest, FailedSaveKeepsEveryChangePendingAndWritesNothing) {
  auto container = open();
  auto& context = container->viewContext();
  insertNote(context, "stored");
  ASSERT_FALSE(context.save());
  auto stored = objectsOf(context, FetchRequest("Note")).at(0);

  // The store refuses tags for a while; the note insert and update in the same save must not land.
  executeSql(
      storeFile(),
      "CREATE TRIGGER refuse BEFORE INSERT ON Tag BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  // With the trigger in place the save must roll back as a whole, including this insert and the
  // title change below.
  insertNote(context, "second");
  ASSERT_TRUE(stored->setValue("title", std::string("changed")));
  context.insertNewObject("Tag");
  const auto error = context.save();
  ASSERT_TRUE(error);
  // The store's own error text is passed on as the description.
  EXPECT_EQ(error->localizedDescription, "disk says no");
  EXPECT_TRUE(context.hasChanges());
  FetchRequest fileOnly("Note");
  fileOnly.includesPendingChanges = false;
  // The file still holds only the first save, with its old title.
  EXPECT_EQ(titles(context, fileOnly), (std::vector<std::string>{"stored"}));
  // The context shows its pending state.
  EXPECT_EQ(titles(context), (std::vector<std::string>{"changed", "second"}));

  executeSql(storeFile(), "DROP TRIGGER refuse;");
  // Once the trigger is dropped, the same pending changes save in full and nothing stays pending.
  EXPECT_FALSE(context.save());
  EXPECT_FALSE(context.hasChanges());
  EXPECT_EQ(titles(context, fileOnly), (std::vector<std::string>{"changed", "second"}));
  EXPECT_EQ(objectsOf(context, FetchRequest("Tag")).size(), 1u);
}

TEST_F(ObjectStoreTest, RequestRestrictedToFetchedIdsNeverMatchesLaterRecords) {
  auto container = open();
  auto& context = container->viewContext();
  insertNote(context, "a");
  insertNote(context, "b");
  ASSERT_FALSE(context.save());
  auto fetched = objectsOf(context, FetchRequest("Note"));
  FetchRequest matching("Note");
  // emplace sets objectIDs to an empty list, then filled; an unset list means no id restriction.
  matching.objectIDs.emplace();
  for (const auto& o : fetched) matching.objectIDs->push_back(o->objectID());

  // Emptying the table and storing anew must not hand out the old keys again.
  ASSERT_FALSE(context.execute(BatchDeleteRequest(FetchRequest("Note"))));
  insertNote(context, "c");
  ASSERT_FALSE(context.save());
  // Note c must not receive the key of a or b, or the old ids would match it.
  EXPECT_TRUE(titles(context, matching).empty());
  // Deleting by the stale ids therefore removes nothing.
  EXPECT_FALSE(context.execute(BatchDeleteRequest(matching)));
  EXPECT_EQ(titles(context), (std::vector<std::string>{"c"}));
}

TEST_F(ObjectStoreTest, BatchDeleteTakesExactlyTheMatchedRecords) {
  auto container = open();
  auto& context = container->viewContext();
  for (const char* t : {"a", "b", "c", "d"}) insertNote(context, t);
  context.insertNewObject("Tag");
  ASSERT_FALSE(context.save());
  auto all = objectsOf(context, FetchRequest("Note"));
  auto tagID = objectsOf(context, FetchRequest("Tag")).at(0)->objectID();

  FetchRequest some("Note");
  // Ids of another entity and unsaved ones never match.
  some.objectIDs = std::vector<ManagedObjectID>{all[1]->objectID(), all[3]->objectID(), tagID,
                                                ManagedObjectID{"Note", 0}};
  EXPECT_FALSE(context.execute(BatchDeleteRequest(some)));
  // a and c remain, and the Tag survives although its id was listed.
  EXPECT_EQ(titles(context), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(objectsOf(context, FetchRequest("Tag")).size(), 1u);

  FetchRequest none("Note");
  none.objectIDs.emplace();
  // A set but empty id list deletes nothing rather than everything.
  EXPECT_FALSE(context.execute(BatchDeleteRequest(none)));
  EXPECT_EQ(titles(context).size(), 2u);
}

TEST_F(ObjectStoreTest, PendingInsertsShowOnlyWhenAsked) {
  auto container = open();
  auto& context = container->viewContext();
  insertNote(context, "saved");
  ASSERT_FALSE(context.save());
  auto doomed = objectsOf(context, FetchRequest("Note")).at(0);
  insertNote(context, "pending");
  context.deleteObject(doomed);
  // By default a fetch shows pending state: the deleted note is hidden and the unsaved one shown.
  EXPECT_EQ(titles(context), (std::vector<std::string>{"pending"}));
  FetchRequest fileOnly("Note");
  fileOnly.includesPendingChanges = false;
  // The file alone still holds only the saved note until the next save.
  EXPECT_EQ(titles(context, fileOnly), (std::vector<std::string>{"saved"}));
  ASSERT_FALSE(context.save());
  EXPECT_EQ(titles(context, fileOnly), (std::vector<std::string>{"pending"}));
}

TEST_F(ObjectStoreTest, ChangingAnInsertDroppedBeforeItsSaveLeavesNothingToSave) {
  auto container = open();
  auto& context = container->viewContext();
  auto dropped = insertNote(context, "dropped");
  context.deleteObject(dropped);
  // setValue still succeeds, but the insert was cancelled by the delete, so the context has no
  // changes.
  EXPECT_TRUE(dropped->setValue("title", std::string("changed after")));
  EXPECT_FALSE(context.hasChanges());
  ASSERT_FALSE(context.save());
  EXPECT_TRUE(titles(context).empty());
}

TEST_F(ObjectStoreTest, ModelThatGainsAttributesAndEntitiesMigratesLightly) {
  {
    auto container = open();
    insertNote(container->viewContext(), "old");
    ASSERT_FALSE(container->viewContext().save());
  }
  // Adds a colour attribute to Note and a new Folder entity; the file written with the old model
  // must open without losing data.
  const std::string grown = R"({"entities": [
    {"name": "Note", "attributes": [{"name": "title", "type": "text"}, {"name": "when", "type": "date"},
      {"name": "payload", "type": "transformable"}, {"name": "colour", "type": "text"}]},
    {"name": "Tag", "attributes": [{"name": "label", "type": "text"}]},
    {"name": "Folder", "attributes": [{"name": "path", "type": "text"}]}]})";
  auto container = open(grown);
  auto& context = container->viewContext();
  auto note = insertNote(context, "new");
  note->setValue("colour", std::string("red"));
  context.insertNewObject("Folder")->setValue("path", std::string("/"));
  ASSERT_FALSE(context.save());
  auto notes = objectsOf(context, FetchRequest("Note"));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0]->textValue("title"), "old");
  // The note saved before the change has no colour value.
  EXPECT_FALSE(notes[0]->textValue("colour"));
  EXPECT_EQ(notes[1]->textValue("colour"), "red");
  EXPECT_EQ(objectsOf(context, FetchRequest("Folder")).size(), 1u);
}

TEST_F(ObjectStoreTest, DamagedFileIsMovedAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
  };
  // Two kinds of damage: filler in place of the whole file, and three 4096-byte pages overwritten
  // from offset 4096.
  const std::vector<Case> cases = {
      {"not a database",
       [](const fs::path& f) {
         std::ofstream(f, std::ios::binary | std::ios::trunc) << std::string(5000, 'x');
       }},
      {"pages overwritten",
       [](const fs::path& f) {
         std::fstream file(f, std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(4096);  // the first table's pages, header included
         file << std::string(3 * 4096, '\xA5');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no store, and the previous case's files gone.
    fs::remove_all(home_.path() / "Application Support");
    {
      auto container = open();
      // 200 notes of 100 bytes give at least 20000 bytes of titles, past the 16384 bytes the
      // second kind of damage reaches.
      for (int i = 0; i < 200; ++i) insertNote(container->viewContext(), std::string(100, 'n'));
      ASSERT_FALSE(container->viewContext().save());
    }
    c.damage(storeFile());
    // The damaged bytes, kept to compare with the copy moved aside.
    std::ifstream in(storeFile(), std::ios::binary);
    const std::string damagedBytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    // Cleared so the counts below see only messages from reopening.
    console_.clear();

    auto container = open();
    EXPECT_TRUE(titles(container->viewContext()).empty());
    insertNote(container->viewContext(), "after");
    EXPECT_FALSE(container->viewContext().save());
    EXPECT_EQ(titles(container->viewContext()), (std::vector<std::string>{"after"}));

    // The damaged file is kept, byte for byte, under a time-stamped name; a console line says so.
    const fs::path aside = storeFile().string() + ".damaged-20260302T093000Z";
    ASSERT_TRUE(fs::exists(aside));
    std::ifstream kept(aside, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()),
              damagedBytes);
    // Exactly one damage message, and one line naming the aside path.
    EXPECT_EQ(console_.count("is damaged"), 1u);
    EXPECT_EQ(console_.count(aside.string()), 1u);
    // Removed so the next case finds a fresh aside file.
    fs::remove(aside);
  }
}

TEST_F(ObjectStoreTest, StoreThatCannotOpenLeavesTheContextWithoutOne) {
  // A directory at the store path makes opening fail.
  fs::create_directories(storeFile());  // a folder where the file should be
  PersistentContainer container("Notes", model());
  const auto error = container.loadPersistentStores();
  ASSERT_TRUE(error);
  // Loading again fails with the same description.
  EXPECT_EQ(container.loadPersistentStores()->localizedDescription, error->localizedDescription);
  // The failed open leaves the directory where it was.
  EXPECT_TRUE(fs::is_directory(storeFile()));
  auto& context = container.viewContext();
  insertNote(context, "x");
  // With no store, save, fetch and batch delete each report an error, and the insert stays
  // pending.
  EXPECT_TRUE(context.save());
  EXPECT_TRUE(context.hasChanges());
  ManagedObjectContext::Objects objects;
  EXPECT_TRUE(context.fetch(FetchRequest("Note"), objects));
  EXPECT_TRUE(context.execute(BatchDeleteRequest(FetchRequest("Note"))));
}

TEST_F(ObjectStoreTest, PerformAndWaitIsReentrantOnItsThread) {
  auto container = open();
  auto& context = container->viewContext();
  int depth = 0;
  // The nested call on the same thread runs inline, so it does not wait on the outer one; depth
  // reaching 2 shows both blocks ran before the outer call returned.
  context.performAndWait([&] {
    ++depth;
    context.performAndWait([&] {
      ++depth;
      insertNote(context, "inside");
      EXPECT_FALSE(context.save());
    });
  });
  EXPECT_EQ(depth, 2);
  EXPECT_EQ(titles(context), (std::vector<std::string>{"inside"}));
}

}  // namespace
}  // namespace vexora::platform
