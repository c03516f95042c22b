// Filters: evaluation of items into the five filter states and reason texts,
// the XML form and its lenient reading, texts, descriptions and log lines.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "model/FileInfo.h"
#include "model/Filter.h"
#include "model/Filters.h"
#include "model/Info.h"
#include "model/LogSink.h"
#include "model/PathVar.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

// ---- Builders ------------------------------------------------------------------

std::unique_ptr<TFilter> NameFilter(int kind, TFilterType type, std::vector<std::string> masks,
                                    bool enabled = true) {
  // The static_cast assumes CreateFilter returns a TNameFilter for the given kind; every call here
  // passes fkFileName or fkFolderName, and the cast is only sound for those.
  auto filter = CreateFilter(kind);
  auto* names = static_cast<TNameFilter*>(filter.get());
  names->Type = type;
  names->Names = std::move(masks);
  names->Enabled = enabled;
  return filter;
}

// Only the MoreThan condition is switched on, so LessThan stays off; with MoreThan at 1000 the
// table expects a 1000-byte file to be taken and a 999-byte file to be left.
std::unique_ptr<TFilter> SizeFilter(TFilterType type, TApplySide side, int64_t moreThan) {
  auto filter = std::make_unique<TSizeFilter>();
  filter->Type = type;
  filter->ApplyTo = side;
  filter->Conditions.Set(scMoreThan, true);
  filter->MoreThan = moreThan;
  return filter;
}

// Each listed attribute constant is set in the filter's attribute set; ApplyTo keeps its default,
// which the XML form of an untouched filter writes as "both".
std::unique_ptr<TFilter> AttrFilter(TFilterType type, std::vector<int> attributes) {
  auto filter = std::make_unique<TAttrFilter>();
  filter->Type = type;
  for (int attribute : attributes) filter->Attributes.Set(attribute, true);
  return filter;
}

// Only the InRecent condition is on, with the given count of days.
std::unique_ptr<TFilter> RecentFilter(TFilterType type, int days) {
  auto filter = std::make_unique<TDateFilter>();
  filter->Type = type;
  filter->Conditions.Set(dcInRecent, true);
  filter->InRecent = days;
  return filter;
}

// The wall-clock time is moved back by whole 86400-second days, so DaysAgo(2) is 172800 seconds
// before now; the count is widened to time_t before the multiplication so the product is not
// computed in int.
TFileTime DaysAgo(int days) {
  std::timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec -= static_cast<time_t>(days) * 86400;
  return FileTimeFromUnix(now);
}

// One scanned item: which sides it exists on and what they list.
struct Item {
  // Must start with '/': Evaluate splits at the last '/', so "/sub/a.txt" gives the name "a.txt"
  // and the folder "/sub".
  std::string relative;  // "/sub/a.txt"
  // True adds faDirectory to the attributes and starts from the folder states instead of the file
  // states.
  bool folder = false;
  // A side set to false is handed to the filters as a null item, as for a file that exists on only
  // one side.
  bool onSource = true;
  bool onTarget = true;
  // Both sides report the same size, attributes and time in every case here.
  uint64_t size = 10;
  uint32_t attributes = 0;
  // How many days before now the modification time lies; 0 means the current moment.
  int ageDays = 0;
};

// The five states after evaluation and the reason text FilterReasonText builds from them.
struct Evaluation {
  TFilterStates states;
  std::string reason;
};

// Builds both side items and both paths for one Item, runs the filters twice and checks that the
// prepared and the direct evaluation agree.
Evaluation Evaluate(const TFilters& filters, const Item& item) {
  // For "/a.doc" the last slash is at 0, so the name is "a.doc" and the folder is "", which below
  // becomes "/" as the relative folder.
  const size_t slash = item.relative.rfind('/');
  const std::string name = item.relative.substr(slash + 1);
  const std::string folder = item.relative.substr(0, slash);
  // A folder item is recognised by faDirectory, added on top of whatever attributes the case
  // lists.
  const uint32_t attributes = item.attributes | (item.folder ? uint32_t{faDirectory} : 0u);
  TFileInfo source(name, attributes, item.size, DaysAgo(item.ageDays));
  // Only the source copy carries fmIsSource; the target copy keeps it off.
  source.SetFlag(fmIsSource, true);
  TFileInfo target(name, attributes, item.size, DaysAgo(item.ageDays));
  // The starting states depend on the item kind; in the table a file that no filter decides ends
  // at {0,1,1,1,1} and a folder at {1,0,0,0,0}.
  Evaluation result{item.folder ? FolderFilterStates() : FileFilterStates(), ""};
  const std::string sourceFolder = "/data/src" + folder, targetFolder = "/data/dst" + folder;
  const std::string relativeFolder = folder.empty() ? "/" : folder;
  // Both paths are built even when a side's item is null, so a name filter can still match on the
  // side where the item is absent.
  const TItemPath sourcePath(sourceFolder, relativeFolder, name),
      targetPath(targetFolder, relativeFolder, name);
  // A run evaluates through the filters prepared once: every case must come
  // out the same both ways.
  TFilterStates prepared = result.states;
  // The prepared run works on its own copy of the starting states so that its result can be
  // compared with the direct run.
  TPreparedFilters(filters).EvaluateItem(item.onSource ? &source : nullptr, item.onTarget ? &target : nullptr,
                                         sourcePath, targetPath, prepared);
  filters.EvaluateItem(item.onSource ? &source : nullptr, item.onTarget ? &target : nullptr, sourcePath,
                       targetPath, result.states);
  // item.relative goes into the failure message to name the item whose two runs disagree.
  EXPECT_EQ(prepared, result.states) << item.relative;
  // The reason is taken from the direct run, whose states equal the prepared ones whenever the
  // check above passes.
  result.reason = FilterReasonText(result.states);
  return result;
}

// ---- Evaluation ------------------------------------------------------------------

struct EvaluationCase {
  // Passed to SCOPED_TRACE so that a failing row names itself.
  const char* title;
  // A function rather than a vector, because the table is const and move-only filters must be
  // built fresh for each run.
  std::vector<std::unique_ptr<TFilter>> (*filters)();
  // Aggregate order is relative, folder, onSource, onTarget, size, attributes, ageDays; {"/t.bin",
  // false, false, true} is a file present only on the target.
  Item item;
  // Five states in kind order folder name, file name, date, size, attribute; from the table, 0 is
  // not applicable, 1 undecided, 2 left out by an include, 3 excluded and 4 taken by an include.
  TFilterStates states;
  // Empty exactly when the item is expected to survive; the test checks this against
  // IsFilteredOut.
  const char* reason;
};

// Each unique_ptr is moved in by a fold expression; an initializer list cannot hold them because
// it would copy the move-only pointers.
template <class... F>
std::vector<std::unique_ptr<TFilter>> List(F... filters) {
  std::vector<std::unique_ptr<TFilter>> list;
  (list.push_back(std::move(filters)), ...);
  return list;
}

const EvaluationCase kEvaluationCases[] = {
    {"include *.doc takes a.doc",
     [] { return List(NameFilter(fkFileName, ftInclude, {"*.doc"})); },
     {"/a.doc"},
     {0, 4, 1, 1, 1},
     ""},
    {"include *.doc leaves out b.txt",
     [] { return List(NameFilter(fkFileName, ftInclude, {"*.doc"})); },
     {"/b.txt"},
     {0, 2, 1, 1, 1},
     "name"},
    {"file filter does not touch folders",
     [] { return List(NameFilter(fkFileName, ftInclude, {"*.doc"})); },
     {"/docs", true},
     {1, 0, 0, 0, 0},
     ""},
    {"exclude *.tmp before include *.*",
     [] {
       // The exclude is listed first and matches "x.tmp", so the name state becomes 3 and the
       // include after it never decides.
       return List(NameFilter(fkFileName, ftExclude, {"*.tmp"}), NameFilter(fkFileName, ftInclude, {"*.*"}));
     },
     {"/x.tmp"},
     {0, 3, 1, 1, 1},
     "-name"},
    {"exclude *.tmp then include *.* takes y.txt",
     [] {
       return List(NameFilter(fkFileName, ftExclude, {"*.tmp"}), NameFilter(fkFileName, ftInclude, {"*.*"}));
     },
     {"/y.txt"},
     {0, 4, 1, 1, 1},
     ""},
    {"first match decides: include *.* before exclude *.tmp",
     [] {
       // The include "*.*" is listed first and takes "x.tmp" with state 4, so the exclude after it
       // has no effect: list order decides.
       return List(NameFilter(fkFileName, ftInclude, {"*.*"}), NameFilter(fkFileName, ftExclude, {"*.tmp"}));
     },
     {"/x.tmp"},
     {0, 4, 1, 1, 1},
     ""},
    {"second include filter takes what the first did not",
     [] {
       // "a.txt" fails the first include but matches the second, so it is taken rather than left
       // out.
       return List(NameFilter(fkFileName, ftInclude, {"*.doc"}),
                   NameFilter(fkFileName, ftInclude, {"*.txt"}));
     },
     {"/a.txt"},
     {0, 4, 1, 1, 1},
     ""},
    {"a disabled include filter changes nothing",
     [] { return List(NameFilter(fkFileName, ftInclude, {"*.doc"}, false)); },
     {"/b.txt"},
     {0, 1, 1, 1, 1},
     ""},
    {"a name filter without masks changes nothing",
     [] { return List(NameFilter(fkFileName, ftInclude, {})); },
     {"/b.txt"},
     {0, 1, 1, 1, 1},
     ""},
    {"folder filter excludes the folder anywhere",
     [] { return List(NameFilter(fkFolderName, ftExclude, {"temp"})); },
     {"/a/b/Temp", true},
     {3, 0, 0, 0, 0},
     "-name"},
    {"folder filter does not touch files",
     [] { return List(NameFilter(fkFolderName, ftExclude, {"*"})); },
     {"/a.txt"},
     {0, 1, 1, 1, 1},
     ""},
    {"anchored mask matches below the pair's folder",
     [] { return List(NameFilter(fkFileName, ftExclude, {"/sub/?.txt"})); },
     {"/sub/a.txt"},
     {0, 3, 1, 1, 1},
     "-name"},
    {"anchored mask does not match deeper",
     [] { return List(NameFilter(fkFileName, ftExclude, {"/sub/?.txt"})); },
     {"/x/sub/a.txt"},
     {0, 1, 1, 1, 1},
     ""},
    {"backslash mask from another system is anchored the same way",
     [] { return List(NameFilter(fkFileName, ftExclude, {"\\SUB\\?.txt"})); },
     {"/sub/a.txt"},
     {0, 3, 1, 1, 1},
     "-name"},
    {"mask on the full path",
     [] { return List(NameFilter(fkFileName, ftExclude, {"/data/dst/*.log"})); },
     {"/run.log"},
     {0, 3, 1, 1, 1},
     "-name"},
    {"exclude for the source side ignores a target-only file",
     [] { return List(SizeFilter(ftExclude, asSource, 0)); },
     {"/t.bin", false, false, true},
     {0, 1, 1, 1, 1},
     ""},
    {"exclude for the target side takes a target-only file",
     [] { return List(SizeFilter(ftExclude, asTarget, 0)); },
     {"/t.bin", false, false, true},
     {0, 1, 1, 3, 1},
     "-size"},
    {"include for the target side: state 2 after the source, 4 after the target",
     [] { return List(SizeFilter(ftInclude, asTarget, 0)); },
     {"/t.bin"},
     {0, 1, 1, 4, 1},
     ""},
    {"include for the target side leaves out a source-only file",
     [] { return List(SizeFilter(ftInclude, asTarget, 0)); },
     {"/s.bin", false, true, false},
     {0, 1, 1, 2, 1},
     "size"},
    {"size MoreThan 1000 takes exactly 1000 bytes",
     [] { return List(SizeFilter(ftExclude, asBoth, 1000)); },
     {"/k.bin", false, true, true, 1000},
     {0, 1, 1, 3, 1},
     "-size"},
    {"size MoreThan 1000 leaves 999 bytes",
     [] { return List(SizeFilter(ftExclude, asBoth, 1000)); },
     {"/k.bin", false, true, true, 999},
     {0, 1, 1, 1, 1},
     ""},
    {"size above 2^31 compares as 64-bit",
     [] { return List(SizeFilter(ftExclude, asBoth, 3000000000LL)); },
     {"/big.iso", false, true, true, 4000000000ULL},
     {0, 1, 1, 3, 1},
     "-size"},
    {"attribute filter matches any attribute of its set",
     [] {
       // The item carries only faHidden, which is enough because one matching attribute of the set
       // decides the filter.
       return List(AttrFilter(ftExclude, {acSystem, acHidden}));
     },
     {"/h", false, true, true, 10, faHidden},
     {0, 1, 1, 1, 3},
     "-attribute"},
    {"attribute filter ignores other attributes",
     [] { return List(AttrFilter(ftExclude, {acReadonly})); },
     {"/h", false, true, true, 10, faHidden | faArchive},
     {0, 1, 1, 1, 1},
     ""},
    {"archive maps to attribute bit 32",
     [] { return List(AttrFilter(ftInclude, {acArchive})); },
     {"/a", false, true, true, 10, faArchive},
     {0, 1, 1, 1, 4},
     ""},
    {"date include in recent days takes today's file",
     [] { return List(RecentFilter(ftInclude, 3)); },
     {"/new.txt"},
     {0, 1, 4, 1, 1},
     ""},
    {"several kinds give the reason in kind order",
     [] { return List(RecentFilter(ftInclude, 3), NameFilter(fkFileName, ftExclude, {"*.tmp"})); },
     {"/old.tmp", false, true, true, 10, 0, 40},
     {0, 3, 2, 1, 1},
     "-name|date"},
};

// Every row gets its own TFilters built fresh from the row's function, so no parsed state carries
// over from one row to the next.
TEST(FilterEvaluation, TableOfItems) {
  for (const EvaluationCase& c : kEvaluationCases) {
    SCOPED_TRACE(c.title);
    TFilters filters;
    for (auto& filter : c.filters()) filters.Add(std::move(filter));
    const Evaluation result = Evaluate(filters, c.item);
    EXPECT_EQ(result.states, c.states);
    EXPECT_EQ(result.reason, c.reason);
    // A non-empty reason must coincide with IsFilteredOut, so the text and the boolean never
    // disagree for any row.
    EXPECT_EQ(IsFilteredOut(result.states), std::string(c.reason).size() > 0);
  }
}

TEST(FilterEvaluation, ReasonTextListsEveryDecidedKind) {
  // Each position stands for its kind: 3 gives the kind with a leading "-", 2 the kind alone, and
  // the parts are joined with "|" in kind order.
  EXPECT_EQ(FilterReasonText({3, 2, 3, 2, 3}), "-name|name|-date|size|-attribute");
  // States 0, 1 and 4 produce no text and do not count as filtered out.
  EXPECT_EQ(FilterReasonText({1, 4, 0, 1, 4}), "");
  EXPECT_FALSE(IsFilteredOut({1, 4, 0, 1, 4}));
}

TEST(FilterEvaluation, NameFilterUsesOtherSidesPathForAMissingItem) {
  // The item exists only on the source; the target's path is built from
  // the source's names, so an exclude with the target's folder applies.
  TFilters filters;
  // The mask is the target's full path; Evaluate still builds "/data/dst" plus "only.txt" for the
  // absent target, so it matches.
  filters.Add(NameFilter(fkFileName, ftExclude, {"/data/dst/only.txt"}));
  Item item{"/only.txt", false, true, false};
  EXPECT_EQ(Evaluate(filters, item).reason, "-name");
}

// A filter looks only at the masks that can match a name ending the way an
// item's name ends; every kind of mask end must still be found: a plain
// character in either case, a wildcard, a set, a character outside ASCII,
// and the last part of a mask of several parts.
TEST(FilterEvaluation, MasksAreFoundByEveryKindOfEnd) {
  TFilters filters;
  // The masks end in an upper-case letter, a letter after '?', a non-ASCII character, an anchored
  // path, a set, a whole name, a '~' and a '*'.
  filters.Add(NameFilter(fkFileName, ftExclude,
                         {"*.TXT", "*.t?t", "*\xC3\xA4", "/docs/*.md", "*[x]", "Thumbs.db", "*.*~", "*.j*"}));
  const std::pair<const char*, bool> cases[] = {
      {"/A.txt", true},      {"/b.TXT", true},     {"/c.tyt", true},       {"/B\xC3\xA4", true},
      {"/B\xC3\x84", true},  {"/docs/x.MD", true}, {"/other/x.md", false}, {"/y.x", true},
      {"/THUMBS.DB", true},  {"/z.doc", false},    {"/note.txt~", true},   {"/README", false},
      {"/photo.JPEG", true}, {"/a.b", false},
  };
  // Structured bindings give each path and whether the test expects it excluded; the path is added
  // to any failure message.
  for (const auto& [relative, excluded] : cases)
    EXPECT_EQ(Evaluate(filters, Item{relative}).reason, excluded ? "-name" : "") << relative;
}

// ---- Date conditions ---------------------------------------------------------------

struct DateCase {
  // The dc constant switched on alone for the row.
  int condition;
  int days;  // EarlierThan or InRecent
  TDateTime fileTime;
  // Whether MatchesTime is expected to report a match.
  bool matches;
};

TEST(DateFilter, ConditionsCountCalendarDays) {
  // A fixed reference time is passed to MatchesTime, so the results do not depend on the clock.
  const TDateTime now = EncodeDateTime(2024, 3, 15, 8, 0, 0);
  // Days count between dates, not elapsed hours: the first two rows both lie about 29 days and 8
  // hours before the reference, yet only the first falls on a date 30 days back and matches;
  // InRecent 0 accepts a later hour of the same date but not one second before its midnight.
  const DateCase cases[] = {
      {dcEarlierThan, 30, EncodeDateTime(2024, 2, 14, 23, 59, 0), true},  // 30 days by calendar
      {dcEarlierThan, 30, EncodeDateTime(2024, 2, 15, 0, 0, 1), false},   // 29 days
      {dcInRecent, 0, EncodeDateTime(2024, 3, 15, 23, 0, 0), true},       // later today still today
      {dcInRecent, 0, EncodeDateTime(2024, 3, 14, 23, 59, 59), false},
      {dcInRecent, 1, EncodeDateTime(2024, 3, 14, 0, 0, 0), true},
  };
  for (const DateCase& c : cases) {
    TDateFilter filter;
    filter.Conditions.Set(c.condition, true);
    // Both fields take the row's count, so whichever condition is switched on reads it.
    filter.EarlierThan = filter.InRecent = c.days;
    // DateTimeToText labels a failing row with its file time.
    EXPECT_EQ(filter.MatchesTime(c.fileTime, now), c.matches) << DateTimeToText(c.fileTime);
  }
}

TEST(DateFilter, BeforeAndAfterIgnoreTheTimeOfDay) {
  const TDateTime now = EncodeDate(2024, 1, 1);
  TDateFilter before;
  before.Conditions.Set(dcBefore, true);
  // Only the date of the bound counts: a file later on the bound's own date still matches Before,
  // while the next date does not.
  before.Before = EncodeDateTime(2007, 12, 31, 8, 0, 0);
  EXPECT_TRUE(before.MatchesTime(EncodeDateTime(2007, 12, 31, 23, 0, 0), now));
  EXPECT_FALSE(before.MatchesTime(EncodeDate(2008, 1, 1), now));
  TDateFilter after;
  after.Conditions.Set(dcAfter, true);
  // After likewise accepts a file earlier on the bound's own date and rejects the date before it.
  after.After = EncodeDateTime(2007, 12, 31, 23, 0, 0);
  EXPECT_TRUE(after.MatchesTime(EncodeDateTime(2007, 12, 31, 1, 0, 0), now));
  EXPECT_FALSE(after.MatchesTime(EncodeDateTime(2007, 12, 30, 23, 59, 59), now));
}

TEST(DateFilter, MatchesThroughTheFilesModificationTime) {
  TDateFilter filter;
  filter.Conditions.Set(dcEarlierThan, true);
  filter.EarlierThan = 30;
  // Modification times 45 and 2 days back lie on either side of the 30-day EarlierThan condition.
  TFileInfo old("old", 0, 1, DaysAgo(45));
  TFileInfo recent("recent", 0, 1, DaysAgo(2));
  EXPECT_TRUE(filter.Matches(&old, TItemPath("/s", "/", "old")));
  EXPECT_FALSE(filter.Matches(&recent, TItemPath("/s", "/", "recent")));
  // A null item, as for a side where the file does not exist, is expected not to match.
  EXPECT_FALSE(filter.Matches(nullptr, TItemPath("/s", "/", "old")));
}

// ---- XML ----------------------------------------------------------------------------

TFilters SampleFilters() {
  // One filter of each kind, with values chosen so the XML, text and description tests can check
  // quoting, a disabled filter, dropped fields and sizes above 32 bits.
  TFilters filters;
  // The quote inside a mask appears raw in the XML and doubled in GetText.
  filters.Add(NameFilter(fkFolderName, ftExclude, {"temp", "a\"b"}));
  filters.Add(NameFilter(fkFileName, ftInclude, {"*.doc"}, false));
  auto date = std::make_unique<TDateFilter>();
  date->ApplyTo = asSource;
  date->Conditions.Set(dcBefore, true);
  date->Conditions.Set(dcInRecent, true);
  // A bound with a time of day, which the XML keeps only as a date.
  date->Before = EncodeDateTime(2007, 12, 31, 15, 30, 0);
  date->InRecent = 7;
  date->EarlierThan = 99;  // not in the set: not written
  filters.Add(std::move(date));
  auto size = std::make_unique<TSizeFilter>();
  size->Conditions.Set(scMoreThan, true);
  // Larger than 2^32, so writing and reading must keep the full 64-bit value.
  size->MoreThan = 5000000000LL;
  size->LessThan = 77;  // not in the set
  filters.Add(std::move(size));
  auto attr = std::make_unique<TAttrFilter>();
  attr->Type = ftInclude;
  attr->ApplyTo = asTarget;
  // Set as Archive then Hidden, yet the XML lists Hidden first, so the written order does not
  // follow the order of setting.
  attr->Attributes.Set(acArchive, true);
  attr->Attributes.Set(acHidden, true);
  filters.Add(std::move(attr));
  return filters;
}

// Elements follow the order of Add, attributes appear in alphabetical order, name filters carry no
// ApplyTo, and Before keeps only the date; every tab and newline is part of the expected text.
constexpr const char* kSampleXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Palvero Version=\"3.0\">\n"
    "\t<Filters>\n"
    "\t\t<FolderName Enabled=\"1\" Type=\"Exclude\">\n"
    "\t\t\t<Name>temp</Name>\n"
    "\t\t\t<Name>a\"b</Name>\n"
    "\t\t</FolderName>\n"
    "\t\t<FileName Enabled=\"0\" Type=\"Include\">\n"
    "\t\t\t<Name>*.doc</Name>\n"
    "\t\t</FileName>\n"
    "\t\t<FileDate ApplyTo=\"source\" Enabled=\"1\" Type=\"Exclude\">\n"
    "\t\t\t<Before>12/31/2007</Before>\n"
    "\t\t\t<InRecent>7</InRecent>\n"
    "\t\t</FileDate>\n"
    "\t\t<FileSize ApplyTo=\"both\" Enabled=\"1\" Type=\"Exclude\">\n"
    "\t\t\t<MoreThan>5000000000</MoreThan>\n"
    "\t\t</FileSize>\n"
    "\t\t<FileAttr ApplyTo=\"target\" Enabled=\"1\" Type=\"Include\">\n"
    "\t\t\t<Hidden />\n"
    "\t\t\t<Archive />\n"
    "\t\t</FileAttr>\n"
    "\t</Filters>\n"
    "</Palvero>\n";

TEST(FiltersXml, ExactForm) {
  const auto text = TXmlHandler::SaveObjectToText(SampleFilters());
  ASSERT_TRUE(text);
  // The whole document is compared, so any change of layout, order or escaping fails here.
  EXPECT_EQ(*text, kSampleXml);
}

TEST(FiltersXml, RoundTripKeepsWhatIsWrittenAndDropsTheRest) {
  const auto text = TXmlHandler::SaveObjectToText(SampleFilters());
  ASSERT_TRUE(text);
  TFilters loaded;
  // The save of the loaded list must reproduce the first text exactly.
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(loaded, *text));
  ASSERT_EQ(loaded.Items.Count(), 5);
  // Comparing the two optionals also checks that the second save succeeded.
  EXPECT_EQ(TXmlHandler::SaveObjectToText(loaded), text);

  // dynamic_cast checks that each element came back as the right filter type.
  auto* folder = dynamic_cast<TFolderFilter*>(loaded.Items.At(0));
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->Names, (std::vector<std::string>{"temp", "a\"b"}));
  EXPECT_FALSE(loaded.Items.At(1)->Enabled);
  EXPECT_EQ(loaded.Items.At(1)->Type, ftInclude);

  auto* date = dynamic_cast<TDateFilter*>(loaded.Items.At(2));
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->ApplyTo, asSource);
  EXPECT_EQ(date->Before, EncodeDate(2007, 12, 31));  // the time of day is lost
  EXPECT_EQ(date->InRecent, 7);
  EXPECT_EQ(date->EarlierThan, 30);  // not in the set: back to the default
  EXPECT_TRUE(date->Conditions.Has(dcBefore) && date->Conditions.Has(dcInRecent));
  EXPECT_FALSE(date->Conditions.Has(dcAfter) || date->Conditions.Has(dcEarlierThan));

  auto* size = dynamic_cast<TSizeFilter*>(loaded.Items.At(3));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->MoreThan, 5000000000LL);
  // LessThan was 77 before saving, but it is not in the condition set, so it is not written and
  // reads back as 0.
  EXPECT_EQ(size->LessThan, 0);

  auto* attr = dynamic_cast<TAttrFilter*>(loaded.Items.At(4));
  ASSERT_NE(attr, nullptr);
  // AttributeMask combines the fa bits of every attribute in the set.
  EXPECT_EQ(attr->AttributeMask(), uint32_t{faHidden | faArchive});
  EXPECT_EQ(attr->ApplyTo, asTarget);
}

TEST(FiltersXml, LenientReading) {
  const char* text =
      "<Palvero Version=\"3.0\"><Filters>"
      "<Bogus Type=\"Include\"><Name>x*</Name></Bogus>"
      "<filename Type=\"Sometimes\" Enabled=\"maybe\"><Name>a</Name><Mask>b</Mask><!-- c "
      "--><Name/></filename>"
      "<FileDate ApplyTo=\"left\"><Before>soon</Before><After/></FileDate>"
      "<FileSize/>"
      "<FileAttr><System/><Compressed/></FileAttr>"
      "some text"
      "</Filters></Palvero>";
  TFilters filters;
  // A filter already present must be replaced by the loaded list, which the count of 5 rather than
  // 6 confirms.
  filters.Add(NameFilter(fkFileName, ftExclude, {"old"}));
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(filters, text));
  ASSERT_EQ(filters.Items.Count(), 5);

  // An unknown element name makes a folder-name filter.
  auto* bogus = dynamic_cast<TFolderFilter*>(filters.Items.At(0));
  ASSERT_NE(bogus, nullptr);
  EXPECT_EQ(bogus->Type, ftInclude);
  EXPECT_EQ(bogus->Names, std::vector<std::string>{"x*"});
  EXPECT_TRUE(bogus->Enabled);

  // Kind names read without regard to case; unknown words read as the
  // first; only "Name" children count.
  auto* names = dynamic_cast<TFileFilter*>(filters.Items.At(1));
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->Type, ftInclude);
  EXPECT_FALSE(names->Enabled);
  // The Mask child and the XML comment are skipped, and the empty Name element reads as an empty
  // mask.
  EXPECT_EQ(names->Names, (std::vector<std::string>{"a", ""}));

  auto* date = dynamic_cast<TDateFilter*>(filters.Items.At(2));
  ASSERT_NE(date, nullptr);
  // "left" is not a known side and reads as both.
  EXPECT_EQ(date->ApplyTo, asBoth);
  EXPECT_TRUE(date->Conditions.Has(dcBefore));
  EXPECT_EQ(date->Before, 0.0);  // unreadable date
  EXPECT_TRUE(date->Conditions.Has(dcAfter));
  EXPECT_GT(date->After, 0.0);  // empty element: the default stays

  // A FileSize element with no children has no condition and is not specified.
  EXPECT_FALSE(filters.Items.At(3)->IsSpecified());
  // Compressed adds nothing to the mask; only System is read.
  EXPECT_EQ(static_cast<TAttrFilter*>(filters.Items.At(4))->AttributeMask(), uint32_t{faSystem});
}

TEST(FiltersXml, LoadingTwiceDoesNotDuplicate) {
  const auto text = TXmlHandler::SaveObjectToText(SampleFilters());
  ASSERT_TRUE(text);
  TFilters filters;
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(filters, *text));
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(filters, *text));
  // The second load replaces the first instead of appending, so the count stays at 5.
  EXPECT_EQ(filters.Items.Count(), 5);
}

// ---- Texts, descriptions, log lines ------------------------------------------------

TEST(FilterText, TitlesAndConditions) {
  TFilters filters = SampleFilters();
  // GetText puts the type and kind first and quotes each mask, doubling a quote inside it.
  EXPECT_EQ(filters.Items.At(0)->GetText(), "Exclude Folders: \"temp\" \"a\"\"b\"");
  EXPECT_EQ(filters.Items.At(1)->GetText(), "Include Files: \"*.doc\"");
  // A side other than both is named in parentheses, and conditions are joined with ", or "; the
  // size filter, left at both, has no side note.
  EXPECT_EQ(filters.Items.At(2)->GetText(),
            "Exclude Files Modified (Apply to source side): Before date 12/31/2007, or In recent 7 days");
  EXPECT_EQ(filters.Items.At(3)->GetText(), "Exclude Files with Size: More than 5000000000 bytes");
  EXPECT_EQ(filters.Items.At(4)->GetText(),
            "Include Files with Attribute (Apply to target side): Hidden, or Archive");

  TDateFilter date;
  date.Conditions.Set(dcAfter, true);
  date.Conditions.Set(dcEarlierThan, true);
  date.After = EncodeDate(2020, 2, 29);
  // EarlierThan was never assigned, so its default of 30 is shown; dates use a two-digit month and
  // day.
  EXPECT_EQ(date.GetCondition(), "After date 02/29/2020, or More than 30 days old");
  TSizeFilter size;
  size.Conditions.Set(scMoreThan, true);
  size.Conditions.Set(scLessThan, true);
  size.MoreThan = 1000;
  size.LessThan = 10;
  EXPECT_EQ(size.GetCondition(), "More than 1000 bytes, or Less than 10 bytes");
  // Fresh filters of these four kinds have no mask, condition or attribute set, so each reports
  // "Not specified" and is not active.
  for (const auto& empty : {CreateFilter(fkFolderName), CreateFilter(fkFileDate), CreateFilter(fkFileSize),
                            CreateFilter(fkFileAttr)}) {
    EXPECT_EQ(empty->GetCondition(), "Not specified");
    EXPECT_FALSE(empty->IsActive());
  }
}

TEST(FilterText, DescribeListsActiveFiltersOnly) {
  TFilters filters = SampleFilters();  // the second filter is disabled
  // The disabled file-name filter is not counted.
  EXPECT_EQ(filters.ActiveCount(), 4);
  TInfo root;
  // Describe adds one entry under root, with one child per active filter.
  filters.Describe(root);
  ASSERT_EQ(root.Children.Count(), 1);
  const TInfo* entry = root.Children.At(0);
  EXPECT_EQ(entry->Name, "Filters");
  EXPECT_EQ(entry->ImageIndex, 15);
  ASSERT_EQ(entry->Children.Count(), 4);
  EXPECT_EQ(entry->Children.At(1)->Name, "Filter");
  EXPECT_EQ(entry->Children.At(1)->ImageIndex, 15);
  // Child 1 is the third filter, because the disabled second filter gets no child.
  EXPECT_EQ(entry->Children.At(1)->Value, filters.Items.At(2)->GetText());
  // The entry's value begins with the text of the first filter, numbered "(1)".
  EXPECT_EQ(entry->Value.rfind("(1) Exclude Folders: ", 0), 0u);

  TFilters none;
  TInfo emptyRoot;
  none.Describe(emptyRoot);
  // With no filters the entry still exists and says "Not specified".
  EXPECT_EQ(emptyRoot.Children.At(0)->Value, "Not specified");
}

// Turns each log call into one string, category first, so the whole sequence can be compared with
// a vector.
class RecordingLog : public TLogSink {
 public:
  void Write(int category, std::string_view text) override {
    lines.push_back(std::to_string(category) + " " + std::string(text));
  }
  void WriteCategoryBanner(int category, char ch, std::string_view title) override {
    lines.push_back(std::to_string(category) + " banner " + ch + " " + std::string(title));
  }
  std::vector<std::string> lines;
};

TEST(FilterText, LogLines) {
  RecordingLog log;
  TFilters filters;
  filters.Add(NameFilter(fkFileName, ftInclude, {"*.doc"}, false));
  // A disabled filter alone writes nothing.
  filters.WriteLogLines(log);
  EXPECT_TRUE(log.lines.empty());  // no active filter, no heading

  filters.Add(NameFilter(fkFolderName, ftExclude, {"temp"}));
  filters.WriteLogLines(log);
  // A '-' banner titled "Filters" in category 0 comes first, then one line per active filter; the
  // disabled filter is still left out.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 banner - Filters", "0 Exclude Folders: \"temp\""}));
}

// ---- Copies, sides, placeholders ------------------------------------------------------

TEST(FilterModel, SwapSides) {
  TFilters filters;
  // SwapSides turns asSource into asTarget and back and leaves asBoth as it is, so swapping twice
  // restores the list.
  filters.Add(SizeFilter(ftExclude, asSource, 1));
  filters.Add(SizeFilter(ftExclude, asBoth, 1));
  filters.SwapSides();
  EXPECT_EQ(static_cast<TSidesFilter*>(filters.Items.At(0))->ApplyTo, asTarget);
  EXPECT_EQ(static_cast<TSidesFilter*>(filters.Items.At(1))->ApplyTo, asBoth);
  filters.SwapSides();
  EXPECT_EQ(static_cast<TSidesFilter*>(filters.Items.At(0))->ApplyTo, asSource);
}

TEST(FilterModel, CloneIsDeep) {
  const TFilters original = SampleFilters();
  // Clone takes a pointer and returns a new TFilters holding its own filter objects.
  std::unique_ptr<TFilters> copy = Clone(&original);
  ASSERT_EQ(copy->Items.Count(), original.Items.Count());
  EXPECT_NE(copy->Items.At(0), original.Items.At(0));
  // Growing the copy's mask list leaves the original at its two masks.
  static_cast<TNameFilter*>(copy->Items.At(0))->Names.push_back("more");
  EXPECT_EQ(static_cast<TNameFilter*>(original.Items.At(0))->Names.size(), 2u);
  // The clone writes the same XML as the original, so copying loses no saved field.
  EXPECT_EQ(TXmlHandler::SaveObjectToText(*Clone(&original)), TXmlHandler::SaveObjectToText(original));
}

TEST(FilterModel, ExpandPathsReplacesPlaceholdersInMasks) {
  TFilters filters;
  filters.Add(NameFilter(fkFileName, ftExclude, {"<JobName>*.tmp", "<NoSuchVariable>.txt", "plain"}));
  // The parser gets the job name and the job folder; <JobName> becomes "Daily".
  filters.ExpandPaths(TPathParser("Daily", "/jobs"));
  auto* names = static_cast<TNameFilter*>(filters.Items.At(0));
  // A mask that cannot be expanded stays as written and is reported, for
  // the run to refuse: as a mask matching nothing it would lose an exclusion.
  EXPECT_EQ(names->Names, (std::vector<std::string>{"Daily*.tmp", "<NoSuchVariable>.txt", "plain"}));
  EXPECT_EQ(filters.BrokenMasks(), std::vector<std::string>{"<NoSuchVariable>.txt"});
  // The expanded "Daily*.tmp" matches "daily1.tmp" despite the difference in case.
  EXPECT_EQ(Evaluate(filters, {"/daily1.tmp"}).reason, "-name");
}

TEST(FilterModel, MasksEditedBetweenRunsAreMatchedAsTheyAreNow) {
  TFilters filters;
  filters.Add(NameFilter(fkFileName, ftExclude, {"*.tmp"}));
  // The first evaluation parses "*.tmp" and keeps the parsed form for later items.
  EXPECT_EQ(Evaluate(filters, {"/a.tmp"}).reason, "-name");
  // The parsed masks are kept between items; an edit must not leave the
  // old ones in use.
  auto* names = static_cast<TNameFilter*>(filters.Items.At(0));
  // Replacing the masks in place, with a plain and an anchored mask, must take effect at the next
  // evaluation.
  names->Names = {"*.bak", "/sub/*"};
  EXPECT_EQ(Evaluate(filters, {"/a.tmp"}).reason, "");
  EXPECT_EQ(Evaluate(filters, {"/a.bak"}).reason, "-name");
  EXPECT_EQ(Evaluate(filters, {"/sub/b.txt"}).reason, "-name");
  names->Names.clear();
  // An emptied list matches nothing, like the earlier case of a name filter without masks.
  EXPECT_EQ(Evaluate(filters, {"/a.bak"}).reason, "");
}

}  // namespace
}  // namespace palvero
