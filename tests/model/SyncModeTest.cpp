// Sync modes: the detail rules of each kind, preset codes, the preset lists,
// the lookup of presets and the descriptions.
#include <gtest/gtest.h>

#include <string>

#include "model/SyncMode.h"

namespace palvero {
namespace {

// Trace labels indexed by kind ordinal 0 to 3. Every loop below uses its index both as the kind
// passed to CreateMode and as an index here, so the order must match the kind ordinals.
const char* const kKindNames[] = {"one-way", "bidirectional", "advanced bidirectional", "restore"};

TEST(SyncMode, NewModesHaveTheirKindAndInitialDetails) {
  // Initial Details per kind, read with the bit meanings checked below: one-way, bidirectional and
  // restore start with add and update (3), and advanced bidirectional also has delete (7).
  const std::uint8_t initial[] = {3, 3, 7, 3};
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kKindNames[kind]);
    std::unique_ptr<TSyncMode> mode = CreateMode(kind);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->GetKind(), kind);
    EXPECT_EQ(mode->Details, initial[kind]);
    // Create builds a fresh object of the same class, with initial details.
    mode->SetDetails(1);
    // Create returns the base TCloneable, so the result needs a dynamic_cast to reach GetKind and
    // Details.
    std::unique_ptr<TCloneable> fresh = mode->Create();
    auto* freshMode = dynamic_cast<TSyncMode*>(fresh.get());
    ASSERT_NE(freshMode, nullptr);
    EXPECT_EQ(freshMode->GetKind(), kind);
    EXPECT_EQ(freshMode->Details, initial[kind]);
  }
  // Kinds outside 0 to 3 give no object at all rather than a default mode.
  EXPECT_EQ(CreateMode(-1), nullptr);
  EXPECT_EQ(CreateMode(4), nullptr);
}

// Expected Details after SetDetails(flags) on a new mode, per kind, for
// every flags value 0 to 7.
TEST(SyncMode, SetDetailsFollowsTheRuleOfEachKind) {
  // Reading the rows: one-way keeps any nonzero flags as given and ignores 0. Bidirectional keeps
  // only bits 1 and 2, and ignores the call when nothing remains, so 4 gives the initial 3.
  // Advanced bidirectional always adds the delete bit 4, so 0 gives 4 rather than being ignored.
  // Restore always adds the update bit 2, so 0 gives 2, 1 gives 3 and 4 gives 6.
  const std::uint8_t expected[4][8] = {
      // flags:   0  1  2  3  4  5  6  7
      /* one-way */ {3, 1, 2, 3, 4, 5, 6, 7},
      /* bidi    */ {3, 1, 2, 3, 3, 1, 2, 3},  // 4 alone leaves nothing: ignored
      /* adv     */ {4, 5, 6, 7, 4, 5, 6, 7},
      /* restore */ {2, 3, 2, 3, 6, 7, 6, 7},
  };
  // A new mode for every cell, so each expected value starts from the kind's initial Details; for
  // bidirectional flags 0 and 4, that initial 3 is what shows through.
  for (int kind = 0; kind < 4; ++kind) {
    for (std::uint8_t flags = 0; flags < 8; ++flags) {
      SCOPED_TRACE(std::string(kKindNames[kind]) + " flags " + std::to_string(flags));
      std::unique_ptr<TSyncMode> mode = CreateMode(kind);
      mode->SetDetails(flags);
      EXPECT_EQ(mode->Details, expected[kind][flags]);
      // The three accessors each test one bit of Details: 1 add single, 2 update matched, 4 delete
      // single.
      EXPECT_EQ(mode->HasAddSingle(), (expected[kind][flags] & 1) != 0);
      EXPECT_EQ(mode->HasUpdateMatched(), (expected[kind][flags] & 2) != 0);
      EXPECT_EQ(mode->HasDeleteSingle(), (expected[kind][flags] & 4) != 0);
    }
  }
}

// The order of calls matters: a 0 that is ignored keeps whatever the previous call left (4 for
// one-way, 2 for bidirectional), not the initial 3.
TEST(SyncMode, ZeroIsIgnoredAgainstTheCurrentDetailsNotTheInitialOnes) {
  TOnewayMode oneway;
  oneway.SetDetails(4);
  oneway.SetDetails(0);
  EXPECT_EQ(oneway.Details, 4);
  TBidiMode bidi;
  bidi.SetDetails(2);
  bidi.SetDetails(0);
  EXPECT_EQ(bidi.Details, 2);
}

TEST(SyncMode, PresetBitsNeverLeakIntoDetails) {
  // A preset code handed over whole must not turn a one-way mode into one
  // that reports itself bidirectional.
  TOnewayMode oneway;
  // 11 is the bidirectional code 8 + 3. SetDetails keeps only the detail bits 3, so GetPresetCode
  // adds no kind bit back for a one-way mode.
  oneway.SetDetails(11);
  EXPECT_EQ(oneway.Details, 3);
  EXPECT_EQ(oneway.GetPresetCode(), 3);
  oneway.SetDetails(kPresetRestore);  // no detail bit at all: ignored
  EXPECT_EQ(oneway.Details, 3);
  TRestoreMode restore;
  // 23 is 16 + 7. Restore keeps 7, since its added update bit is already set, and its code adds
  // the restore bit 16 back to give 23.
  restore.SetDetails(23);
  EXPECT_EQ(restore.GetPresetCode(), 23);
}

TEST(SyncMode, PresetCodeAddsTheKindBits) {
  struct Case {
    int kind;
    std::uint8_t details;
    std::uint8_t code;
  };
  // The code is Details plus the kind bits: none for one-way, 8 for both bidirectional kinds, 16
  // for restore. For example, restore with details 6 gives 16 + 6 = 22.
  const Case cases[] = {{smOneway, 3, 3},
                        {smOneway, 4, 4},
                        {smBidirectional, 3, 11},
                        {smBidirectional, 1, 9},
                        {smAdvBidirectional, 7, 15},
                        {smAdvBidirectional, 5, 13},
                        {smRestore, 3, 19},
                        {smRestore, 6, 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kKindNames[c.kind]) + " " + std::to_string(c.details));
    std::unique_ptr<TSyncMode> mode = CreateMode(c.kind);
    mode->SetDetails(c.details);
    EXPECT_EQ(mode->GetPresetCode(), c.code);
  }
}

// Codes and names pair up by index. A code of 0 marks a separator entry. The short list keeps
// Synchronize, Replicate, Augment, Refresh, Bidirectional Synchronize, Restore and Restore
// Exactly, with its separators.
TEST(SyncModePresets, ListsHoldTheirCodesAndNames) {
  const std::vector<std::uint8_t> complete = {3, 7, 1, 2, 4, 5, 6, 0, 11, 9, 10, 0, 19, 23, 18, 22};
  const std::vector<std::uint8_t> shortCodes = {3, 7, 1, 2, 0, 11, 0, 19, 23};
  EXPECT_EQ(PresetCodes(true), complete);
  EXPECT_EQ(PresetCodes(false), shortCodes);

  // Separators are 75 dashes in every name list, with or without letters.
  const std::string separator(75, '-');
  const std::vector<std::string> plain = {"Synchronize",
                                          "Replicate",
                                          "Augment",
                                          "Refresh",
                                          "Prune",
                                          "Augment & Prune",
                                          "Refresh & Prune",
                                          separator,
                                          "Bidirectional Synchronize",
                                          "Bidirectional Augment",
                                          "Bidirectional Refresh",
                                          separator,
                                          "Restore",
                                          "Restore Exactly",
                                          "Restore Existing",
                                          "Restore Existing & Prune"};
  // The letters name the set bits of each code: a add single, b update matched, c delete single, d
  // bidirectional 8, e restore 16. For example, Restore Existing is 18 = 16 + 2, which gives (b,
  // e).
  const std::vector<std::string> lettered = {"Synchronize (a, b)",
                                             "Replicate (a, b, c)",
                                             "Augment (a)",
                                             "Refresh (b)",
                                             "Prune (c)",
                                             "Augment & Prune (a, c)",
                                             "Refresh & Prune (b, c)",
                                             separator,
                                             "Bidirectional Synchronize (a, b, d)",
                                             "Bidirectional Augment (a, d)",
                                             "Bidirectional Refresh (b, d)",
                                             separator,
                                             "Restore (a, b, e)",
                                             "Restore Exactly (a, b, c, e)",
                                             "Restore Existing (b, e)",
                                             "Restore Existing & Prune (b, c, e)"};
  const std::vector<std::string> shortLettered = {"Synchronize (a, b)",
                                                  "Replicate (a, b, c)",
                                                  "Augment (a)",
                                                  "Refresh (b)",
                                                  separator,
                                                  "Bidirectional Synchronize (a, b, d)",
                                                  separator,
                                                  "Restore (a, b, e)",
                                                  "Restore Exactly (a, b, c, e)"};
  const std::vector<std::string> shortPlain = {"Synchronize", "Replicate", "Augment",
                                               "Refresh",     separator,   "Bidirectional Synchronize",
                                               separator,     "Restore",   "Restore Exactly"};
  // The first argument picks the complete or the short list; the second adds the letter suffixes.
  EXPECT_EQ(PresetNames(true, false), plain);
  EXPECT_EQ(PresetNames(true, true), lettered);
  EXPECT_EQ(PresetNames(false, true), shortLettered);
  EXPECT_EQ(PresetNames(false, false), shortPlain);
}

// Separators are skipped because building from code 0 gives a one-way mode with the initial 3,
// whose code no longer matches the entry.
TEST(SyncModePresets, EveryPresetCodeGivesAModeThatFindsItAgain) {
  const std::vector<std::uint8_t>& codes = PresetCodes(true);
  for (size_t index = 0; index < codes.size(); ++index) {
    if (codes[index] == 0) continue;
    SCOPED_TRACE(PresetNames(true, false)[index]);
    // Every preset code passes through SetDetails unchanged, so code, mode and code again agree
    // exactly, and FindPreset returns the code's index in the complete list.
    std::unique_ptr<TSyncMode> mode = CreateModeFromCode(codes[index]);
    EXPECT_EQ(mode->GetPresetCode(), codes[index]);
    bool complete = true;
    // Passing complete as true searches the complete list directly, so the index is the one in the
    // full table.
    EXPECT_EQ(mode->FindPreset(complete), static_cast<int>(index));
    EXPECT_TRUE(complete);
  }
}

TEST(SyncModePresets, CreateModeFromCodeChoosesTheKind) {
  struct Case {
    std::uint8_t code;
    int kind;
    std::uint8_t details;
  };
  // In these cases the kind comes from the high bits: 16 means restore, 8 with 4 means advanced
  // bidirectional, 8 alone means bidirectional, otherwise one-way. The low three bits then go
  // through SetDetails. For example, 12 = 8 + 4 is advanced bidirectional with 4, and 24 = 16 + 8
  // is restore with 0, which becomes 2.
  const Case cases[] = {
      {0, smOneway, 3},                                   // nothing set: a one-way mode ignores 0
      {5, smOneway, 5},         {8, smBidirectional, 3},  // bidirectional ignores 0 too
      {11, smBidirectional, 3}, {12, smAdvBidirectional, 4}, {15, smAdvBidirectional, 7},
      {16, smRestore, 2},       {20, smRestore, 6},  // DeleteSingle gets UpdateMatched added
      {24, smRestore, 2},                            // the restore bit wins over the bidirectional bit
      {31, smRestore, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    std::unique_ptr<TSyncMode> mode = CreateModeFromCode(c.code);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->GetKind(), c.kind);
    EXPECT_EQ(mode->Details, c.details);
  }
}

// With complete false the short list is searched first: a hit returns its short index and leaves
// the flag false. Otherwise the complete list is searched and the flag is set true. A code in
// neither list gives index 0 with the flag true.
TEST(SyncModePresets, FindPresetFallsBackToTheCompleteList) {
  struct Case {
    std::uint8_t code;
    bool completeIn;
    int index;
    bool completeOut;
  };
  // 15 and 13 are advanced bidirectional codes. No preset combines the delete bit with the
  // bidirectional bit, so both fall back to index 0.
  const Case cases[] = {
      {3, false, 0, false},   // Synchronize is in both lists
      {11, false, 5, false},  // Bidirectional Synchronize: short index 5
      {11, true, 8, true},    // ... complete index 8
      {23, false, 8, false},  // Restore Exactly: short 8
      {23, true, 13, true},   // ... complete 13
      {4, false, 4, true},    // Prune is only in the complete list
      {22, false, 15, true},  // Restore Existing & Prune
      {15, false, 0, true},   // in no list: index 0, complete set
      {13, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    std::unique_ptr<TSyncMode> mode = CreateModeFromCode(c.code);
    ASSERT_EQ(mode->GetPresetCode(), c.code);
    bool complete = c.completeIn;
    EXPECT_EQ(mode->FindPreset(complete), c.index);
    EXPECT_EQ(complete, c.completeOut);
  }
}

TEST(SyncModePresets, NoDetailsNeverMatchesASeparator) {
  // Details 0 can only be set directly; its code must not find the
  // separator entries, whose code is 0 as well.
  TOnewayMode mode;
  // Details is a public field, so assigning it directly bypasses the rule in SetDetails that
  // ignores 0.
  mode.Details = 0;
  bool complete = false;
  // The same answer as a code found in no list, so code 0 does not match the separator entries.
  EXPECT_EQ(mode.FindPreset(complete), 0);
  EXPECT_TRUE(complete);
  // The description falls back to entry 0's name and lists the set bits, which here is none,
  // giving empty parentheses.
  EXPECT_EQ(mode.GetDescription(), "Synchronize ()");
}

TEST(SyncModeDescription, NamesThePresetAndTheBits) {
  struct Case {
    std::uint8_t code;
    const char* text;
  };
  // Each text is the preset name, then the set bits in bit order (Add Single, Update Matched,
  // Delete Single, Bidirectional, Restore Files) joined by ", " in parentheses. Codes that match
  // no preset reuse entry 0's name.
  const Case cases[] = {
      {3, "Synchronize (Add Single, Update Matched)"},
      {7, "Replicate (Add Single, Update Matched, Delete Single)"},
      {1, "Augment (Add Single)"},
      {2, "Refresh (Update Matched)"},
      {4, "Prune (Delete Single)"},
      {5, "Augment & Prune (Add Single, Delete Single)"},
      {6, "Refresh & Prune (Update Matched, Delete Single)"},
      {11, "Bidirectional Synchronize (Add Single, Update Matched, Bidirectional)"},
      {9, "Bidirectional Augment (Add Single, Bidirectional)"},
      {10, "Bidirectional Refresh (Update Matched, Bidirectional)"},
      {19, "Restore (Add Single, Update Matched, Restore Files)"},
      {23, "Restore Exactly (Add Single, Update Matched, Delete Single, Restore Files)"},
      {18, "Restore Existing (Update Matched, Restore Files)"},
      {22, "Restore Existing & Prune (Update Matched, Delete Single, Restore Files)"},
      // Not a preset: the name of entry 0 with the real bits.
      {15, "Synchronize (Add Single, Update Matched, Delete Single, Bidirectional)"},
      {12, "Synchronize (Delete Single, Bidirectional)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(CreateModeFromCode(c.code)->GetDescription(), c.text);
  }
}

TEST(SyncMode, CloneKeepsKindAndDetails) {
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kKindNames[kind]);
    std::unique_ptr<TSyncMode> mode = CreateMode(kind);
    // 4 | 1 = 5 gives a different value per kind: one-way 5, bidirectional 1, advanced
    // bidirectional 5, restore 7. The copy is therefore compared with what the mode really holds,
    // not with an initial value.
    mode->SetDetails(sdDeleteSingle | sdAddSingle);
    std::unique_ptr<TSyncMode> copy = Clone(mode);
    ASSERT_NE(copy, nullptr);
    // The copy is a separate object, not the source itself.
    EXPECT_NE(copy.get(), mode.get());
    EXPECT_EQ(copy->GetKind(), kind);
    EXPECT_EQ(copy->Details, mode->Details);
  }
}

}  // namespace
}  // namespace palvero
