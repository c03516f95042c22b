// The helpers that list folders ahead of the walk: they list in the walk's
// order and no further ahead than the window, a side asked for later (a
// subfolder) comes before those asked for earlier, the sides the walk passed
// over are dropped, one no helper has begun is handed back to the walk, and
// one being made is waited for and given whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ListingAhead.h"

namespace palvero {
namespace {

using TTaken = TListingAhead::TTaken;

TListingKey Key(const std::string& path) {
  return {path, true, false};
}

// A lister that records what it listed and gives each listing one entry
// named after the folder. Paths starting with "fail" fail; "slow" waits
// until it is released or given up, and listing "release-slow" releases it.
class TRecordingLister {
 public:
  TListingAhead::TLister Lister() {
    return [this](const TListingKey& key, TFolderListing& listing, const std::function<bool()>& cancelled) {
      {
        std::lock_guard lock(mutex_);
        listed_.push_back(key.Path);
        threads_.push_back(std::this_thread::get_id());
      }
      if (key.Path == "release-slow") Release();
      if (key.Path == "slow") {
        started_ = true;
        started_.notify_all();
        // Giving up is only seen by asking, as a real listing asks
        // between entries.
        while (!released_.load() && !cancelled()) std::this_thread::yield();
        gaveUp_ = cancelled();
      }
      listing.Add(TListedEntry{key.Path.size(), 0, 0, 0, 0}, key.Path);
      count_.fetch_add(1);
      count_.notify_all();
      return key.Path.rfind("fail", 0) != 0;
    };
  }
  // Waits (bounded by the test's own timeout) until `n` listings ended.
  void WaitForListed(int n) {
    for (int seen = count_.load(); seen < n; seen = count_.load()) count_.wait(seen);
  }
  void WaitForSlowStart() { started_.wait(false); }
  void Release() { released_ = true; }
  std::vector<std::string> Listed() {
    std::lock_guard lock(mutex_);
    return listed_;
  }
  bool GaveUp() const { return gaveUp_.load(); }
  std::thread::id ThreadOf(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < listed_.size(); ++i)
      if (listed_[i] == path) return threads_[i];
    return {};
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> listed_;
  std::vector<std::thread::id> threads_;
  std::atomic<int> count_{0};
  std::atomic<bool> started_{false}, released_{false}, gaveUp_{false};
};

std::string OnlyName(const TFolderListing& listing) {
  return listing.Entries.size() == 1 ? std::string(listing.NameOf(listing.Entries[0])) : "?";
}

// Takes the slow side, which only a listing the walk makes while it waits
// releases. Should the walk sleep instead, nothing would release the
// helper: a bounded watchdog does, and the caller's checks fail.
TTaken TakeSlowSide(TListingAhead& ahead, TRecordingLister& recorder, TFolderListing& listing) {
  std::promise<void> taken;
  std::thread watchdog([&recorder, done = taken.get_future()] {
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) recorder.Release();
  });
  const TTaken slow = ahead.Take(Key("slow"), listing);
  taken.set_value();
  watchdog.join();
  return slow;
}

// One helper and a window of one side: the helper lists only the side the
// walk needs first, so the order it lists in is the walk's.
TEST(ListingAhead, ListsInTheWalksOrderWithinTheWindow) {
  TRecordingLister recorder;
  TListingAhead ahead(recorder.Lister(), 1, 1);
  ahead.Ask({Key("slow"), Key("b"), Key("c")});
  recorder.WaitForSlowStart();
  // Asked for later (the subfolders of a folder being classified): before
  // everything asked for earlier.
  ahead.Ask({Key("s1"), Key("s2")});
  recorder.Release();
  recorder.WaitForListed(2);
  EXPECT_EQ(ahead.HeldForTest(), 2u);
  TFolderListing listing;
  ASSERT_EQ(ahead.Take(Key("s1"), listing), TTaken::Listed);
  EXPECT_EQ(OnlyName(listing), "s1");
  recorder.WaitForListed(3);
  // Passing over s2 drops it; slow was listed first and is still held.
  ASSERT_EQ(ahead.Take(Key("slow"), listing), TTaken::Listed);
  EXPECT_EQ(OnlyName(listing), "slow");
  EXPECT_EQ(ahead.Take(Key("s2"), listing), TTaken::NotAsked);
  recorder.WaitForListed(4);
  // b is dropped, and c, which no helper has begun, goes back to the walk.
  EXPECT_EQ(ahead.Take(Key("c"), listing), TTaken::NotAsked);
  EXPECT_EQ(ahead.HeldForTest(), 0u);
  EXPECT_EQ(recorder.Listed(), (std::vector<std::string>{"slow", "s1", "s2", "b"}));
  // Never asked for, or already taken.
  EXPECT_EQ(ahead.Take(Key("d"), listing), TTaken::NotAsked);
  EXPECT_EQ(ahead.Take(Key("s1"), listing), TTaken::NotAsked);
}

TEST(ListingAhead, SidesAndLinkFollowingAreKeptApart) {
  TRecordingLister recorder;
  TListingAhead ahead(recorder.Lister(), 2, 4);
  ahead.Ask({{"x", true, false}, {"x", false, false}, {"x", true, true}});
  recorder.WaitForListed(3);
  TFolderListing listing;
  EXPECT_EQ(ahead.Take({"x", false, false}, listing), TTaken::Listed);
  // The source side was asked for before the target and is now dropped.
  EXPECT_EQ(ahead.Take({"x", true, false}, listing), TTaken::NotAsked);
  EXPECT_EQ(ahead.Take({"x", true, true}, listing), TTaken::Listed);
}

TEST(ListingAhead, AFailedListingIsReportedToTheWalk) {
  TRecordingLister recorder;
  TListingAhead ahead(recorder.Lister(), 1, 4);
  ahead.Ask({Key("fail-here"), Key("fine")});
  recorder.WaitForListed(2);
  TFolderListing listing;
  EXPECT_EQ(ahead.Take(Key("fail-here"), listing), TTaken::Failed);
  EXPECT_EQ(ahead.Take(Key("fine"), listing), TTaken::Listed);
}

// A side no helper has begun goes back to the walk at once, and a helper
// that is still listing a dropped side gives it up.
TEST(ListingAhead, ASideNotBegunIsTakenBackAndADroppedOneGivenUp) {
  TRecordingLister recorder;
  {
    TListingAhead ahead(recorder.Lister(), 1, 1);
    ahead.Ask({Key("slow"), Key("next")});
    recorder.WaitForSlowStart();
    TFolderListing listing;
    EXPECT_EQ(ahead.Take(Key("next"), listing), TTaken::NotAsked);
    recorder.WaitForListed(1);
    EXPECT_TRUE(recorder.GaveUp());
    EXPECT_EQ(ahead.HeldForTest(), 0u);
  }
  EXPECT_EQ(recorder.Listed(), std::vector<std::string>{"slow"});
}

// The walk waits for a listing being made and gets all of it.
TEST(ListingAhead, AListingBeingMadeIsWaitedFor) {
  TRecordingLister recorder;
  TListingAhead ahead(recorder.Lister(), 1, 1);
  ahead.Ask({Key("slow")});
  recorder.WaitForSlowStart();
  std::thread releaser([&] { recorder.Release(); });
  TFolderListing listing;
  EXPECT_EQ(ahead.Take(Key("slow"), listing), TTaken::Listed);
  releaser.join();
  EXPECT_EQ(OnlyName(listing), "slow");
  EXPECT_FALSE(recorder.GaveUp());
}

// While a helper lists the side the walk needs, the walk lists the next
// side no helper has begun rather than sleep: here that listing is what
// lets the helper finish.
TEST(ListingAhead, TheWalkListsAnotherSideWhileItWaits) {
  TRecordingLister recorder;
  TListingAhead ahead(recorder.Lister(), 1, 2);
  ahead.Ask({Key("slow"), Key("release-slow")});
  recorder.WaitForSlowStart();
  TFolderListing listing;
  const TTaken slow = TakeSlowSide(ahead, recorder, listing);
  EXPECT_EQ(slow, TTaken::Listed);
  EXPECT_EQ(recorder.ThreadOf("release-slow"), std::this_thread::get_id());
  EXPECT_EQ(ahead.Take(Key("release-slow"), listing), TTaken::Listed);
  EXPECT_EQ(OnlyName(listing), "release-slow");
}

// Listings made and not taken stop new ones at a number of entries, however
// wide the window: with one entry a listing and room for three, the walk,
// waiting for the slow side, lists b, c and the side that releases it, and
// neither it nor the helper begins e until those are taken.
TEST(ListingAhead, HeldEntriesStopNewListings) {
  TRecordingLister recorder;
  TListingAhead ahead(recorder.Lister(), 1, 8, 3);
  ahead.Ask({Key("slow"), Key("b"), Key("c"), Key("release-slow"), Key("e"), Key("f")});
  recorder.WaitForSlowStart();
  TFolderListing listing;
  const TTaken slow = TakeSlowSide(ahead, recorder, listing);
  EXPECT_EQ(slow, TTaken::Listed);
  EXPECT_EQ(ahead.HeldForTest(), 3u);
  // Passing over b, c and release-slow frees their entries: e was never
  // begun and goes back to the walk; f may now be listed.
  EXPECT_EQ(ahead.Take(Key("e"), listing), TTaken::NotAsked);
  const std::vector<std::string> listed = recorder.Listed();
  EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 4),
            (std::vector<std::string>{"slow", "b", "c", "release-slow"}));
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "e"), 0);
}

// Ending with sides asked for and one being listed neither hangs nor
// leaks: the helper gives up.
TEST(ListingAhead, EndingGivesUpWhatIsBeingListed) {
  TRecordingLister recorder;
  {
    TListingAhead ahead(recorder.Lister(), 2, 4);
    ahead.Ask({Key("slow"), Key("b"), Key("c")});
    recorder.WaitForSlowStart();
  }
  EXPECT_TRUE(recorder.GaveUp());
}

}  // namespace
}  // namespace palvero
