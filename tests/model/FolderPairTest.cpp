// Folder pairs: their job-file XML, validity, descriptions, property list
// entries and the expansion of placeholders in their paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/FolderPair.h"
#include "model/Info.h"
#include "model/LogSink.h"
#include "model/PathVar.h"
#include "model/XmlHandler.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

// A failed save records a test failure and yields "", so the caller's comparison fails as well and
// shows the full expected text.
std::string SaveText(const TCloneable& object) {
  std::optional<std::string> text = TXmlHandler::SaveObjectToText(object);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// Wraps a body in the declaration and root element that every saved document carries, so each test
// states only the part that differs.
std::string Document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\">\n" + body + "</Palvero>\n";
}

// The second pair is disabled, has subfolders off and a source with '&', '<' and '>' for escaping;
// the constructor's third and fourth arguments are enabled and include-subfolders.
TFolderPairs TwoPairs() {
  TFolderPairs pairs;
  pairs.Add(std::make_unique<TFolderPair>("/data/src", "/backup/dst"));
  pairs.Add(std::make_unique<TFolderPair>("/home/a & b/<x>", "/mnt/usb", false, false));
  return pairs;
}

// The ASSERT on the count returns only from this helper; the calling test goes on after a
// mismatch.
void ExpectSamePairs(const TFolderPairs& expected, const TFolderPairs& actual) {
  ASSERT_EQ(expected.Pairs.Count(), actual.Pairs.Count());
  for (int i = 0; i < expected.Pairs.Count(); ++i) {
    SCOPED_TRACE(i);
    const TFolderPair& e = *expected.Pairs.At(i);
    const TFolderPair& a = *actual.Pairs.At(i);
    EXPECT_EQ(e.Enabled, a.Enabled);
    EXPECT_EQ(e.Source, a.Source);
    EXPECT_EQ(e.Target, a.Target);
    EXPECT_EQ(e.IncludeSubFolders, a.IncludeSubFolders);
  }
}

TEST(FolderPairXml, WritesTheJobFileForm) {
  // '&', '<' and '>' are written as entities, booleans as "1" or "0", and each side nests its path
  // in a Folder element.
  EXPECT_EQ(SaveText(TwoPairs()), Document("\t<FolderPairs>\n"
                                           "\t\t<FolderPair Enabled=\"1\" IncludeSubFolders=\"1\">\n"
                                           "\t\t\t<Source>\n"
                                           "\t\t\t\t<Folder>/data/src</Folder>\n"
                                           "\t\t\t</Source>\n"
                                           "\t\t\t<Target>\n"
                                           "\t\t\t\t<Folder>/backup/dst</Folder>\n"
                                           "\t\t\t</Target>\n"
                                           "\t\t</FolderPair>\n"
                                           "\t\t<FolderPair Enabled=\"0\" IncludeSubFolders=\"0\">\n"
                                           "\t\t\t<Source>\n"
                                           "\t\t\t\t<Folder>/home/a &amp; b/&lt;x&gt;</Folder>\n"
                                           "\t\t\t</Source>\n"
                                           "\t\t\t<Target>\n"
                                           "\t\t\t\t<Folder>/mnt/usb</Folder>\n"
                                           "\t\t\t</Target>\n"
                                           "\t\t</FolderPair>\n"
                                           "\t</FolderPairs>\n"));
}

TEST(FolderPairXml, EmptyListWritesAnEmptyElement) {
  // An empty list is written as a self-closing FolderPairs element.
  EXPECT_EQ(SaveText(TFolderPairs()), Document("\t<FolderPairs />\n"));
}

TEST(FolderPairXml, RoundTripKeepsEveryField) {
  TFolderPairs original = TwoPairs();
  // A pair with an empty source must also survive the round trip.
  original.Add(std::make_unique<TFolderPair>("", "/only/target"));
  const std::string text = SaveText(original);

  TFolderPairs loaded;
  loaded.Add(std::make_unique<TFolderPair>("/stale", "/stale"));  // replaced, not appended to
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(loaded, text));
  ExpectSamePairs(original, loaded);
  EXPECT_EQ(SaveText(loaded), text);
}

// Sandbox supplies a scratch folder whose files Path names.
class FolderPairFile : public test::Sandbox {};

TEST_F(FolderPairFile, JobFileOnDiskRoundTrips) {
  const std::string path = Path("pairs.pvj").string();
  TFolderPairs original = TwoPairs();
  // Saving and loading go through a real file instead of a string.
  ASSERT_TRUE(TXmlHandler::SaveJobToFile(original, path));
  TFolderPairs loaded;
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(loaded, path));
  ExpectSamePairs(original, loaded);
}

TEST(FolderPairXml, LenientReading) {
  TFolderPairs pairs;
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(
      pairs,
      Document(
          "<FolderPairs>"
          // no attributes, no children: every default
          "<FolderPair/>"
          // unknown siblings are ignored
          "<Comment>x</Comment>"
          // "Source" without "Folder" and an empty "Folder" keep the defaults
          "<FolderPair Enabled=\"0\"><Source/><Target><Folder/></Target></FolderPair>"
          // unconvertible boolean reads false; unknown children inside a pair ignored
          "<FolderPair IncludeSubFolders=\"yes\"><Extra/><Target><Folder>/t</Folder></Target></FolderPair>"
          "</FolderPairs>")));
  // The Comment sibling is not a pair, so only three pairs are read.
  ASSERT_EQ(pairs.Pairs.Count(), 3);
  const TFolderPair& first = *pairs.Pairs.At(0);
  // A bare FolderPair is enabled, includes subfolders and has empty paths.
  EXPECT_TRUE(first.Enabled);
  EXPECT_TRUE(first.IncludeSubFolders);
  EXPECT_EQ(first.Source, "");
  EXPECT_EQ(first.Target, "");
  EXPECT_FALSE(pairs.Pairs.At(1)->Enabled);
  // IncludeSubFolders is not given on this pair, so it keeps its default of true.
  EXPECT_TRUE(pairs.Pairs.At(1)->IncludeSubFolders);
  EXPECT_EQ(pairs.Pairs.At(1)->Target, "");
  EXPECT_FALSE(pairs.Pairs.At(2)->IncludeSubFolders);
  EXPECT_EQ(pairs.Pairs.At(2)->Source, "");
  EXPECT_EQ(pairs.Pairs.At(2)->Target, "/t");
}

TEST(FolderPairXml, LoadingAPairKeepsCurrentValuesForMissingParts) {
  TFolderPair pair("/old/src", "/old/dst", false, false);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string("<FolderPair><Target><Folder>/new/dst</Folder></Target></FolderPair>"));
  // Only the parts present in the node are read; the version text is passed as the second
  // argument.
  pair.LoadFromXml(document.first_child(), "3.0");
  EXPECT_FALSE(pair.Enabled);
  EXPECT_FALSE(pair.IncludeSubFolders);
  EXPECT_EQ(pair.Source, "/old/src");
  EXPECT_EQ(pair.Target, "/new/dst");
}

TEST(FolderPair, CloneIsADeepCopy) {
  TFolderPairs original = TwoPairs();
  std::unique_ptr<TFolderPairs> copy = Clone(&original);
  ExpectSamePairs(original, *copy);
  copy->Pairs.At(0)->Source = "/changed";
  EXPECT_EQ(original.Pairs.At(0)->Source, "/data/src");
  // The copy's pairs are separate objects from the original's.
  EXPECT_NE(copy->Pairs.At(0), original.Pairs.At(0));

  TFolderPairs target = TwoPairs();
  target.Add(std::make_unique<TFolderPair>("/x", "/y"));
  // Assigning an empty list removes every pair, the extra one included.
  target.Assign(TFolderPairs());
  EXPECT_EQ(target.Pairs.Count(), 0);
}

TEST(FolderPair, Validity) {
  struct Case {
    bool enabled;
    const char* source;
    const char* target;
    bool valid;
  };
  // A pair is valid only when it is enabled and both paths are non-empty.
  const Case cases[] = {
      {true, "/a", "/b", true}, {false, "/a", "/b", false}, {true, "", "/b", false},
      {true, "/a", "", false},  {true, "", "", false},
  };
  TFolderPairs pairs;
  int expectedValid = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " | " + c.target);
    TFolderPair pair(c.source, c.target, c.enabled);
    EXPECT_EQ(pair.IsValid(), c.valid);
    // Clone copies the stack pair so that the list owns its own object.
    pairs.Add(Clone(&pair));
    expectedValid += c.valid ? 1 : 0;
  }
  // ValidCount counts the same valid rows, one in this table.
  EXPECT_EQ(pairs.ValidCount(), expectedValid);
}

TEST(FolderPair, Description) {
  // The description is source, separator and target with single spaces, and " (No Subfolders)" is
  // appended when subfolders are off.
  EXPECT_EQ(TFolderPair("/a", "/b").GetDescription("=>"), "/a => /b");
  EXPECT_EQ(TFolderPair("/a", "/b", true, false).GetDescription("<=>"), "/a <=> /b (No Subfolders)");
  // A disabled pair still describes itself; only the list leaves it out.
  EXPECT_EQ(TFolderPair("/a b", "/c", false).GetDescription("=>"), "/a b => /c");
}

TEST(FolderPairDescribe, ListsValidPairsUnderOneEntry) {
  TFolderPairs pairs;
  pairs.Add(std::make_unique<TFolderPair>("/a", "/b"));
  pairs.Add(std::make_unique<TFolderPair>("/c", ""));  // invalid: not described
  pairs.Add(std::make_unique<TFolderPair>("/e", "/f", true, false));
  TInfo root;
  pairs.Describe(root, "<=>");

  ASSERT_EQ(root.Children.Count(), 1);
  const TInfo& entry = *root.Children.At(0);
  EXPECT_EQ(entry.Name, "Folder Pairs");
  EXPECT_EQ(entry.ImageIndex, 13);
  // -1 means no overlay while at least one valid pair exists; without one the overlay is 27.
  EXPECT_EQ(entry.OverlayIndex, -1);
  // Valid pairs are numbered from 1 and each is followed by four spaces, the last one included.
  EXPECT_EQ(entry.Value, "(1) /a <=> /b    (2) /e <=> /f (No Subfolders)    ");
  ASSERT_EQ(entry.Children.Count(), 2);
  for (const auto& child : entry.Children) {
    EXPECT_EQ(child->Name, "Folder Pair");
    // Every child shares the entry's image index.
    EXPECT_EQ(child->ImageIndex, 13);
  }
  EXPECT_EQ(entry.Children.At(1)->Value, "/e <=> /f (No Subfolders)");
}

TEST(FolderPairDescribe, OnePairIsNotNumbered) {
  TFolderPairs pairs;
  pairs.Add(std::make_unique<TFolderPair>("/a", "/b"));
  TInfo root;
  pairs.Describe(root, "=>");
  // A single pair gets no number but keeps the four trailing spaces.
  EXPECT_EQ(root.Children.At(0)->Value, "/a => /b    ");
}

TEST(FolderPairDescribe, NoValidPairShowsTheWarning) {
  TFolderPairs pairs;
  pairs.Add(std::make_unique<TFolderPair>("/a", ""));
  pairs.Add(std::make_unique<TFolderPair>("/a", "/b", false));
  TInfo root;
  pairs.Describe(root, "=>");
  const TInfo& entry = *root.Children.At(0);
  EXPECT_EQ(entry.Value, "Not specified");
  EXPECT_EQ(entry.OverlayIndex, 27);
  // Without a valid pair the entry has no children, only the warning value and overlay.
  EXPECT_EQ(entry.Children.Count(), 0);
}

// Unlike the filter test's sink, banners are recorded without category or title, and warnings are
// recorded with their text.
class RecordingLog : public TLogSink {
 public:
  void Write(int category, std::string_view text) override {
    lines.push_back(std::to_string(category) + " " + std::string(text));
  }
  void WriteCategoryBanner(int category, char ch, std::string_view title) override {
    lines.push_back("banner");
  }
  void WriteWarning(std::string_view text) override { lines.push_back("warning " + std::string(text)); }
  std::vector<std::string> lines;
};

TEST(FolderPairLog, OnePropertyLinePerValidPair) {
  TFolderPairs pairs;
  pairs.Add(std::make_unique<TFolderPair>("/a", "/b"));
  pairs.Add(std::make_unique<TFolderPair>("/skipped", "/pair", false));
  pairs.Add(std::make_unique<TFolderPair>("/c", "/d", true, false));
  RecordingLog log;
  pairs.WriteLogLines(log, "<=>");
  // Each valid pair writes one category-0 line after "Folders  : "; the disabled pair writes
  // nothing, and no banner appears.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"0 Folders  : /a <=> /b", "0 Folders  : /c <=> /d (No Subfolders)"}));
}

TEST(FolderPairLog, NoValidPairIsAWarning) {
  TFolderPairs pairs;
  pairs.Add(std::make_unique<TFolderPair>("/a", ""));  // the only pair has no target
  RecordingLog log;
  pairs.WriteLogLines(log, "=>");
  // The only pair has no target, so a single warning takes the place of the pair lines.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"warning Folder pairs not specified"}));

  RecordingLog empty;
  TFolderPairs().WriteLogLines(empty, "=>");
  // An empty list writes the same warning.
  EXPECT_EQ(empty.lines, log.lines);
}

TEST(FolderPairExpand, ExpandsEveryPairAndEmptiesFailures) {
  // The parser's job name is "Daily" and its job folder "/etc/palvero/jobs".
  TPathParser parser("Daily", "/etc/palvero/jobs");
  TFolderPairs pairs;
  // <JobPath> takes the job folder and <jobname> the job name, read without regard to case.
  pairs.Add(std::make_unique<TFolderPair>("<JobPath>/in", "/backup/<jobname>"));
  pairs.Add(std::make_unique<TFolderPair>("/plain", "/bad/<NoSuchVariable>", false));
  // A '<' with no closing '>' fails expansion, so this source ends up empty.
  pairs.Add(std::make_unique<TFolderPair>("/lone<bracket", "/x"));
  pairs.ExpandPaths(parser);

  EXPECT_EQ(pairs.Pairs.At(0)->Source, "/etc/palvero/jobs/in");
  EXPECT_EQ(pairs.Pairs.At(0)->Target, "/backup/Daily");
  // A disabled pair is expanded too; the failed side becomes empty.
  EXPECT_EQ(pairs.Pairs.At(1)->Source, "/plain");
  EXPECT_EQ(pairs.Pairs.At(1)->Target, "");
  EXPECT_EQ(pairs.Pairs.At(2)->Source, "");
  EXPECT_EQ(pairs.Pairs.At(2)->Target, "/x");
  // Only the first pair stays valid: the second is disabled and the third has lost its source.
  EXPECT_EQ(pairs.ValidCount(), 1);
}

TEST(FolderPairEdit, SettersTrimBlanksAndControlCharacters) {
  TFolderPair pair;
  // Leading and trailing blanks, tabs and line breaks are removed; the space inside the path
  // stays.
  pair.SetSource(" \t/data/my folder \r\n");
  // A leading control byte is removed too, while the non-ASCII bytes at the end stay.
  pair.SetTarget("\x01/mnt/b\xC3\xA4 ");
  EXPECT_EQ(pair.Source, "/data/my folder");
  EXPECT_EQ(pair.Target, "/mnt/b\xC3\xA4");
  // A path of blanks only becomes empty.
  pair.SetTarget("   ");
  EXPECT_EQ(pair.Target, "");
}

TEST(FolderPairEdit, SwapAllExchangesEverySide) {
  TFolderPairs pairs = TwoPairs();
  // Source and target change places in every pair, disabled ones included, and Enabled stays as it
  // was.
  pairs.SwapAll();
  EXPECT_EQ(pairs.Pairs.At(0)->Source, "/backup/dst");
  EXPECT_EQ(pairs.Pairs.At(0)->Target, "/data/src");
  EXPECT_EQ(pairs.Pairs.At(1)->Source, "/mnt/usb");
  EXPECT_EQ(pairs.Pairs.At(1)->Target, "/home/a & b/<x>");
  EXPECT_FALSE(pairs.Pairs.At(1)->Enabled);
}

}  // namespace
}  // namespace palvero
