// Entry names share slabs: every name reads back as it was made, through
// copies, moves and reassignment, while other names around it come and go,
// on two threads at once, and beyond the size of a slab.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "model/EntryName.h"
#include "model/FileInfo.h"

namespace palvero {
namespace {

std::string Text(size_t index) {
  // Names of varied lengths, so that slabs fill unevenly.
  return "n" + std::to_string(index) + std::string(index % 37, static_cast<char>('a' + index % 26));
}

TEST(EntryName, ValuesSurviveCopiesMovesAndAssignment) {
  struct Case {
    const char* What;
    std::string Text;
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"short", "a.txt", "a.txt"},
      {"UTF-8",
       "\xC3\x9C"
       "bersicht \xE2\x82\xAC.doc",
       "\xC3\x9C"
       "bersicht \xE2\x82\xAC.doc"},
      {"longest file name", std::string(255, 'x'), std::string(255, 'x')},
      {"fills a slab", std::string(4087, 'f'), std::string(4087, 'f')},
      {"a byte more than a slab holds", std::string(4088, 'g'), std::string(4088, 'g')},
      {"four slabs long", std::string(16370, 'q'), std::string(16370, 'q')},
      {"longer than a slab", std::string(70000, 'p'), std::string(70000, 'p')},
      {"cut at a zero byte", std::string("ab\0c", 4), "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TEntryName name(c.Text);
    EXPECT_EQ(name.View(), c.Expected);
    EXPECT_EQ(name.empty(), c.Expected.empty());
    TEntryName copy(name);
    name = "other";
    EXPECT_EQ(copy.View(), c.Expected);
    EXPECT_EQ(name, "other");
    TEntryName moved(std::move(copy));
    EXPECT_EQ(moved.View(), c.Expected);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from name is empty
    name = moved;
    EXPECT_EQ(name, moved);
    EXPECT_EQ(std::string(name), c.Expected);
  }
}

// Enough names for several slabs; half are dropped and others made in
// their place: a slab reused or released while it still holds a name shows
// as a name that no longer reads back.
TEST(EntryName, NamesStayIntactWhileOthersComeAndGo) {
  std::vector<TEntryName> names;
  for (size_t i = 0; i < 20000; ++i) names.emplace_back(Text(i));
  for (size_t i = 0; i < names.size(); i += 2) names[i] = TEntryName();
  for (size_t i = 0; i < 20000; ++i) names.emplace_back(Text(100000 + i));
  for (size_t i = 0; i < names.size(); i += 3) names[i] = Text(200000 + i);
  for (size_t i = 0; i < names.size(); ++i) {
    const size_t base = i < 20000 ? i : 100000 + (i - 20000);
    const std::string expected = i % 3 == 0 ? Text(200000 + i) : i < 20000 && i % 2 == 0 ? "" : Text(base);
    ASSERT_EQ(names[i].View(), expected) << i;
  }
}

// The listing helper makes names while the run's thread makes and drops
// others.
TEST(EntryName, TwoThreadsMakeAndDropNames) {
  auto work = [](size_t offset, std::vector<std::string>& failures) {
    std::vector<TEntryName> kept;
    for (size_t round = 0; round < 20; ++round) {
      std::vector<TEntryName> names;
      for (size_t i = 0; i < 2000; ++i) names.emplace_back(Text(offset + i));
      kept.push_back(names[round]);
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i].View() != Text(offset + i)) failures.push_back(Text(offset + i));
    }
    for (size_t round = 0; round < kept.size(); ++round)
      if (kept[round].View() != Text(offset + round)) failures.push_back(Text(offset + round));
  };
  std::vector<std::string> first, second;
  std::thread helper(work, 0, std::ref(first));
  work(500000, second);
  helper.join();
  EXPECT_TRUE(first.empty()) << first.front();
  EXPECT_TRUE(second.empty()) << second.front();
}

// Names outlive the thread that made them and are dropped elsewhere, some
// while that thread still fills its slab: a slab freed while a name in it
// lives, or before the thread is done filling it, shows as a name that no
// longer reads back (and as a use after free under the address sanitizer).
TEST(EntryName, NamesDroppedByAnotherThreadThanTheirMaker) {
  std::vector<TEntryName> made;
  std::thread maker([&made] {
    for (size_t i = 0; i < 3000; ++i) made.emplace_back(Text(i));
  });
  maker.join();
  std::vector<TEntryName> early(made.begin(), made.begin() + 10);
  made.erase(made.begin(), made.begin() + 2990);
  std::vector<TEntryName> later;
  for (size_t i = 0; i < 3000; ++i) later.emplace_back(Text(300000 + i));
  for (size_t i = 0; i < early.size(); ++i) ASSERT_EQ(early[i].View(), Text(i)) << i;
  for (size_t i = 0; i < made.size(); ++i) ASSERT_EQ(made[i].View(), Text(2990 + i)) << i;

  // Handed over one by one while the maker keeps filling the same slab.
  std::vector<TEntryName> handed(2000);
  std::atomic<size_t> ready{0};
  std::thread filler([&] {
    for (size_t i = 0; i < handed.size(); ++i) {
      handed[i] = TEntryName(Text(600000 + i));
      ready.store(i + 1, std::memory_order_release);
    }
  });
  std::vector<std::string> failures;
  for (size_t taken = 0; taken < handed.size();) {
    const size_t available = ready.load(std::memory_order_acquire);
    for (; taken < available; ++taken) {
      if (taken % 2 == 0) handed[taken] = TEntryName();
    }
  }
  filler.join();
  for (size_t i = 1; i < handed.size(); i += 2)
    if (handed[i].View() != Text(600000 + i)) failures.push_back(Text(600000 + i));
  for (size_t i = 0; i < later.size(); ++i)
    if (later[i].View() != Text(300000 + i)) failures.push_back(Text(300000 + i));
  EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST(EntryName, EntriesCopyTheirNames) {
  TFileInfo entry("report.pdf", faArchive, 10, 20);
  TFileInfo copy = entry;
  entry.Name = "renamed.pdf";
  EXPECT_EQ(copy.Name, "report.pdf");
  EXPECT_EQ(entry.Name, "renamed.pdf");
  EXPECT_EQ(copy.Size, 10u);
}

}  // namespace
}  // namespace palvero
