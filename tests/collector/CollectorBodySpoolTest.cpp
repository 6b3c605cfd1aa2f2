// Request bodies held in memory on one budget shared by every spool, and in a file beyond it.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "CollectorTestServer.hpp"
#include "store/CollectorBodySpool.hpp"
#include "store/CollectorMemoryBudget.hpp"

namespace vexora::collector::test {
namespace {

std::string readAll(CollectorBodySpool& spool) {
  std::istream& in = spool.read();
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CollectorBodySpoolTest : public ::testing::Test {
 protected:
  std::unique_ptr<CollectorBodySpool> spool() {
    return std::make_unique<CollectorBodySpool>(4096, folder_.path().string(), &budget_);
  }

  TemporaryFolder folder_;
  CollectorMemoryBudget budget_{3000};
};

TEST_F(CollectorBodySpoolTest, BodiesPastTheBudgetGoToTheFileAndItsBytesComeBack) {
  std::vector<std::unique_ptr<CollectorBodySpool>> spools;
  for (int i = 0; i < 4; ++i) {
    spools.push_back(spool());
    spools.back()->append(std::string(1000, static_cast<char>('a' + i)));
  }
  // Three bodies fill the budget; the fourth is in its file, whole.
  EXPECT_EQ(budget_.held(), 3000u);
  EXPECT_EQ(readAll(*spools[3]), std::string(1000, 'd'));

  // A body that outgrows what is left moves to its file and gives its memory back.
  spools[0]->append(std::string(500, 'a'));
  EXPECT_EQ(budget_.held(), 2000u);
  EXPECT_EQ(readAll(*spools[0]), std::string(1500, 'a'));

  // An answered request clears its spool; a cut connection drops it.
  spools[1]->clear();
  EXPECT_EQ(budget_.held(), 1000u);
  spools[2].reset();
  EXPECT_EQ(budget_.held(), 0u);

  // What came back serves the next body, in memory and byte-exact.
  auto next = spool();
  next->append("{\"a\":");
  next->append("1}");
  EXPECT_EQ(budget_.held(), 10u);  // the held bytes, doubled as the memory grows
  EXPECT_EQ(readAll(*next), "{\"a\":1}");
}

TEST_F(CollectorBodySpoolTest, ABodyOverItsOwnMemoryLimitGoesToTheFileWhateverTheBudget) {
  CollectorMemoryBudget plenty(1u << 30);
  CollectorBodySpool large(4096, folder_.path().string(), &plenty);
  large.append(std::string(3000, 'x'));
  large.append(std::string(3000, 'y'));
  EXPECT_EQ(plenty.held(), 0u);
  EXPECT_EQ(readAll(large), std::string(3000, 'x') + std::string(3000, 'y'));
}

}  // namespace
}  // namespace vexora::collector::test
