// XML helper: the value formats and lenient readers, child lookup, the
// written document form, and loading of malformed documents and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "model/Iterators.h"
#include "model/XmlHandler.h"
#include "support/Sandbox.h"

namespace fs = std::filesystem;

namespace palvero {
namespace {

using X = TXmlHandler;

// A small model object with a scalar of every kind, a text child and an
// owned list of its own class, written the way model classes write.
class TSample : public TCloneable {
 public:
  // A Name of "throw" makes LoadFromXml raise; the malformed-document test relies on this.
  std::string Name;
  int Count = 0;
  // An ordinal into vtJobStatusXml, written by name. 5 lies outside the table, and the write-error
  // test uses that to make saving fail.
  int Status = 0;  // job status names
  // Written as a child element only when non-empty.
  std::string Note;
  // Nested samples, saved after Note as child Sample elements and rebuilt on load.
  TEnhObjectList<TSample> Items;
  // Holds the version handed to LoadFromXml. It is neither saved nor assigned, so the tests can
  // see whether loading ran and with which version.
  std::string SeenVersion;

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TSample>(); }
  // Copies every field except SeenVersion; the nested list is copied through CloneList.
  void Assign(const TCloneable& source) override {
    const auto& other = SameClass<TSample>(source);
    Name = other.Name;
    Count = other.Count;
    Status = other.Status;
    Note = other.Note;
    CloneList(Items, other.Items);
  }
  void SaveToXml(pugi::xml_node parent) const override {
    pugi::xml_node element = X::AddChild(parent, "Sample");
    X::WriteAttr(element, "Name", Name);
    X::WriteIntAttr(element, "Count", Count);
    X::WriteEnumAttr(element, "Status", Status, vtJobStatusXml);
    if (!Note.empty()) X::AddTextChild(element, "Note", Note);
    SaveListToXml(element, Items);
  }
  void LoadFromXml(pugi::xml_node element, const std::string& version) override {
    SeenVersion = version;
    // Read with an empty default before any field is assigned, so a refused load leaves the object
    // as it was.
    if (X::ReadAttr(element, "Name", "") == "throw") throw std::runtime_error("refused");
    // Each read passes the current value as its default, so an absent attribute or child keeps
    // what the object already held.
    Name = X::ReadAttr(element, "Name", Name);
    Count = X::ReadIntAttr(element, "Count", Count);
    Status = X::ReadEnumAttr(element, "Status", Status, vtJobStatusXml);
    Note = X::ReadChildText(element, "Note", Note);
    // The list is cleared first so a load replaces the items rather than appending to them.
    Items.Clear();
    for (pugi::xml_node child : element.children("Sample"))
      Items.Add(std::make_unique<TSample>())->LoadFromXml(child, version);
  }
};

// Fixture with one element E in its own document; With rewrites that element's V attribute for
// each case.
class XmlValueTest : public ::testing::Test {
 protected:
  pugi::xml_document document;
  pugi::xml_node element = document.append_child("E");

  // Sets (or, for nullopt, leaves out) the attribute "V".
  pugi::xml_node With(const std::optional<std::string>& stored) {
    // Removing first means each case sees exactly one V or none. Otherwise a value left from the
    // previous case would remain when stored is nullopt.
    element.remove_attribute("V");
    if (stored) element.append_attribute("V") = stored->c_str();
    return element;
  }
};

struct IntCase {
  std::optional<std::string> stored;
  long long expected;
};

// Only an absent attribute gives the default 7. An optional sign and digits parse; anything else,
// the empty string, or a value beyond the 32-bit range reads as 0.
TEST_F(XmlValueTest, IntegerAttributesReadMissingAsDefaultAndJunkAsZero) {
  const std::vector<IntCase> cases = {
      {std::nullopt, 7},
      {"12", 12},
      {"-5", -5},
      {"+5", 5},
      {"12a", 0},
      {"", 0},
      {"a12", 0},
      {"1.5", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(X::ReadIntAttr(With(c.stored), "V", 7), c.expected) << c.stored.value_or("<absent>");
    // 2147483648 fits in 64 bits, so the 64-bit reader reads it as itself; that case is checked
    // separately below.
    if (!c.stored || *c.stored != "2147483648") {
      EXPECT_EQ(X::ReadInt64Attr(With(c.stored), "V", 7), c.expected) << c.stored.value_or("<absent>");
    }
  }
  EXPECT_EQ(X::ReadInt64Attr(With("9223372036854775807"), "V", 7), 9223372036854775807LL);
  // One past the 64-bit maximum reads as 0, like junk.
  EXPECT_EQ(X::ReadInt64Attr(With("9223372036854775808"), "V", 7), 0);
  EXPECT_EQ(X::ReadInt64Attr(With("2147483648"), "V", 7), 2147483648LL);
}

struct BoolCase {
  std::optional<std::string> stored;
  bool defaultValue;
  bool expected;
};

// The default applies only when the attribute is absent. Any integer other than 0 is true, "true"
// in any case is true, and all other text, including the empty string, is false.
TEST_F(XmlValueTest, BooleanAttributesAcceptNumbersAndTrueFalseInAnyCase) {
  const std::vector<BoolCase> cases = {
      {std::nullopt, true, true}, {std::nullopt, false, false}, {"1", false, true},    {"0", true, false},
      {"2", false, true},         {"-1", false, true},          {"True", false, true}, {"TRUE", false, true},
      {"true", false, true},      {"False", true, false},       {"yes", true, false},  {"", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(X::ReadBoolAttr(With(c.stored), "V", c.defaultValue), c.expected)
        << c.stored.value_or("<absent>") << " default " << c.defaultValue;
}

struct DateTimeCase {
  std::string stored;
  TDateTime expected;
};

TEST_F(XmlValueTest, DateTimeAttributesParseLenientlyAndInvalidReadsAsZero) {
  // Six numbers in month/day/year hours:minutes:seconds order, split by any non-digits, with stray
  // characters at the ends ignored. Impossible dates, hour 24, minute 60 and a missing time read
  // as 0. 12/30/1899 midnight is the zero point itself, as the writer test shows for 0.
  const std::vector<DateTimeCase> cases = {
      {"12/31/2007 23:59:00", EncodeDateTime(2007, 12, 31, 23, 59, 0)},
      {"1/2/2008 3:04:05", EncodeDateTime(2008, 1, 2, 3, 4, 5)},
      {"x01-02-2008T03.04.05z", EncodeDateTime(2008, 1, 2, 3, 4, 5)},
      {"02/29/2008 00:00:00", EncodeDateTime(2008, 2, 29, 0, 0, 0)},
      {"12/30/1899 00:00:00", 0},
      {"13/45/2007 10:00:00", 0},
      {"2007-12-31", 0},  // 2007 is taken as the month
      {"02/29/2007 10:00:00", 0},
      {"12/31/2007 24:00:00", 0},
      {"12/31/2007 23:60:00", 0},
      {"12/31/2007", 0},  // no time
      {"", 0},
      {"garbage", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(X::ReadDateTimeAttr(With(c.stored), "V", 123.5), c.expected) << c.stored;
  // Only an absent attribute gives the default; a present but invalid value gives 0.
  EXPECT_EQ(X::ReadDateTimeAttr(With(std::nullopt), "V", 123.5), 123.5);
  // A default with milliseconds comes back unchanged, not cut to seconds.
  const TDateTime precise = EncodeDateTime(2010, 5, 6, 7, 8, 9, 321);
  EXPECT_EQ(X::ReadDateTimeAttr(With(std::nullopt), "V", precise), precise);
}

TEST_F(XmlValueTest, EnumerationAttributesReadByNameIgnoringCase) {
  // Names are matched ignoring case. Unknown or empty text gives ordinal 0, not the default; only
  // an absent attribute gives the default.
  EXPECT_EQ(X::ReadEnumAttr(With("running"), "V", 1, vtJobStatusXml), 3);
  EXPECT_EQ(X::ReadEnumAttr(With("Stopped"), "V", 1, vtJobStatusXml), 0);
  EXPECT_EQ(X::ReadEnumAttr(With(""), "V", 1, vtJobStatusXml), 0);
  EXPECT_EQ(X::ReadEnumAttr(With(std::nullopt), "V", 2, vtJobStatusXml), 2);
  EXPECT_EQ(X::ReadEnumAttr(With("belownowmal"), "V", 0, vtPriorityXml), 3);
}

TEST_F(XmlValueTest, WritersUseTheDocumentFormats) {
  // The writer drops milliseconds: 999 ms still writes second 05.
  X::WriteDateTimeAttr(element, "D", EncodeDateTime(2008, 1, 2, 3, 4, 5, 999));
  X::WriteBoolAttr(element, "B", true);
  X::WriteEnabledAttr(element, false);
  X::WriteEnumAttr(element, "S", 3, vtPriorityXml);
  X::WriteInt64Attr(element, "L", -9000000000LL);
  // Written after B was set to true, so the check below sees the replaced value and a single B
  // attribute.
  X::WriteAttr(element, "B", "overwritten");  // an existing attribute is replaced, not doubled
  EXPECT_STREQ(element.attribute("D").value(), "01/02/2008 03:04:05");
  EXPECT_STREQ(element.attribute("B").value(), "overwritten");
  EXPECT_STREQ(element.attribute("Enabled").value(), "0");
  // Names are written with the table's own capitalisation, even though reading ignores case.
  EXPECT_STREQ(element.attribute("S").value(), "BelowNowmal");
  EXPECT_STREQ(element.attribute("L").value(), "-9000000000");
  EXPECT_FALSE(X::ReadEnabledAttr(element, true));
  int count = 0;
  for (auto attribute : element.attributes()) count += std::string(attribute.name()) == "B";
  EXPECT_EQ(count, 1);

  // The Add helpers return the new child, so its text or attributes can be checked directly.
  // Booleans write "0" or "1", AddDateChild writes the date with no time, and AddEnabledChild puts
  // the flag in an Enabled attribute.
  EXPECT_EQ(X::AddBoolChild(element, "Flag", false).text().as_string(), std::string("0"));
  EXPECT_EQ(X::AddDateChild(element, "Day", EncodeDateTime(2007, 12, 31, 23, 59, 59)).text().as_string(),
            std::string("12/31/2007"));
  EXPECT_EQ(X::AddDateTimeChild(element, "At", 0).text().as_string(), std::string("12/30/1899 00:00:00"));
  EXPECT_TRUE(X::AddEnabledChild(element, "Feature", true).attribute("Enabled").as_bool());

  // An ordinal outside its table is an error that reaches the caller.
  EXPECT_THROW(X::WriteEnumAttr(element, "S", 6, vtPriorityXml), std::out_of_range);
  EXPECT_THROW(X::AddEnumChild(element, "S", -1, vtPriorityXml), std::out_of_range);
}

// ReadText returns the text only when the element holds exactly one text or CDATA node. Empty,
// nested, mixed or missing elements give the default.
TEST_F(XmlValueTest, ElementTextIsAbsentUnlessExactlyOneTextNode) {
  document.reset();
  ASSERT_TRUE(document.load_string(
      "<R><Empty/><Text>abc</Text><Data><![CDATA[a<b]]></Data><Nested><C/></Nested>"
      "<Mixed>a<C/></Mixed><Number>12a</Number><When>12/31/2007 23:59:00</When><Kind>PAUSED</Kind></R>"));
  const pugi::xml_node root = document.document_element();
  EXPECT_EQ(X::ReadText(root.child("Empty"), "dflt"), "dflt");
  EXPECT_EQ(X::ReadText(root.child("Text"), "dflt"), "abc");
  EXPECT_EQ(X::ReadText(root.child("Data"), "dflt"), "a<b");
  EXPECT_EQ(X::ReadText(root.child("Nested"), "dflt"), "dflt");
  EXPECT_EQ(X::ReadText(root.child("Mixed"), "dflt"), "dflt");
  EXPECT_EQ(X::ReadText(root.child("Missing"), "dflt"), "dflt");
  // Text follows the attribute rules: "12a" reads 0, while an element with no text node gives the
  // default 5.
  EXPECT_EQ(X::ReadIntText(root.child("Number"), 5), 0);
  EXPECT_EQ(X::ReadIntText(root.child("Empty"), 5), 5);
  EXPECT_EQ(X::ReadDateTimeText(root.child("When"), 1), EncodeDateTime(2007, 12, 31, 23, 59, 0));
  // "PAUSED" matches ordinal 4 ignoring case.
  EXPECT_EQ(X::ReadEnumText(root.child("Kind"), vtJobStatusXml, 1), 4);
  EXPECT_EQ(X::ReadEnumText(root.child("Empty"), vtJobStatusXml, 1), 1);
}

// With two N children, the first one is read.
TEST_F(XmlValueTest, ChildReadersUseTheFirstChildOfTheName) {
  document.reset();
  ASSERT_TRUE(
      document.load_string("<R><N>1</N><N>2</N><B>True</B><L>-9000000000</L><S>Weekly</S><D>12/31/2007</"
                           "D><T>12/31/2007 10:11:12</T>"
                           "<Hidden/><E><X/></E></R>"));
  const pugi::xml_node root = document.document_element();
  EXPECT_EQ(X::ReadChildInt(root, "N", 0), 1);
  EXPECT_EQ(X::ReadChildText(root, "N", ""), "1");
  EXPECT_TRUE(X::ReadChildBool(root, "B", false));
  EXPECT_EQ(X::ReadChildInt64(root, "L", 0), -9000000000LL);
  // "Weekly" is ordinal 2 in vtFrequencyKind.
  EXPECT_EQ(X::ReadChildEnum(root, "S", 0, vtFrequencyKind), 2);
  // The child date reader accepts a date with no time, which ReadDateTimeAttr reads as 0.
  EXPECT_EQ(X::ReadChildDate(root, "D", 1), EncodeDate(2007, 12, 31));
  EXPECT_EQ(X::ReadChildDateTime(root, "T", 1), EncodeDateTime(2007, 12, 31, 10, 11, 12));
  // Missing children and children that are not text elements keep defaults.
  EXPECT_EQ(X::ReadChildInt(root, "Missing", 9), 9);
  // E holds an element rather than a single text node, so its text is the default.
  EXPECT_EQ(X::ReadChildText(root, "E", "d"), "d");
  EXPECT_EQ(X::ReadChildDate(root, "Hidden", 3), 3);
  EXPECT_TRUE(X::ReadChildBool(root, "Missing", true));

  EXPECT_TRUE(X::HasChild(root, "Hidden"));
  EXPECT_FALSE(X::HasChild(root, "hidden")) << "element names are case-sensitive";
  EXPECT_EQ(X::FindChild(root, "N").text().as_int(), 1);
  EXPECT_FALSE(X::FindChild(root, "Missing"));
}

// AddEnumNamedChild names the new child after the table entry. Children are appended in call
// order, and AddEnumChild writes the entry's name as text.
TEST_F(XmlValueTest, EnumNamedChildrenAndChildOrder) {
  X::AddIntChild(element, "First", 1);
  X::AddEnumNamedChild(element, vtSyncDetailXml, 2);
  X::AddEnumNamedChild(element, vtSyncDetailXml, 0);
  X::AddEnumChild(element, "Last", 1, vtMessageKind);
  std::vector<std::string> names;
  for (pugi::xml_node child : element.children()) names.push_back(child.name());
  EXPECT_EQ(names, (std::vector<std::string>{"First", "DeleteSingle", "AddSingle", "Last"}));
  EXPECT_EQ(X::ReadChildText(element, "Last", ""), "Error");
  // Lookup is by the entry's name: ordinal 0 is AddSingle, present here, while ordinal 1 was never
  // added.
  EXPECT_TRUE(X::HasEnumChild(element, vtSyncDetailXml, 0));
  EXPECT_FALSE(X::HasEnumChild(element, vtSyncDetailXml, 1));
  EXPECT_EQ(X::FindEnumChild(element, vtSyncDetailXml, 2), element.child("DeleteSingle"));
}

// Two levels deep. The item keeps Status 0 and an empty Note, so it writes Status "Normal" and no
// Note child.
std::unique_ptr<TSample> MakeSample() {
  auto sample = std::make_unique<TSample>();
  sample->Name = "a";
  sample->Count = 1;
  sample->Status = 3;
  sample->Note = "x";
  auto item = std::make_unique<TSample>();
  item->Name = "b";
  item->Count = 2;
  sample->Items.Add(std::move(item));
  return sample;
}

// Expected form: a declaration, a Palvero root with Version 3.0, one tab per depth, empty elements
// self-closed with a space before "/>", and a final newline.
TEST(XmlDocumentTest, WrittenFormHasDeclarationRootAndTabIndentedLines) {
  const std::optional<std::string> text = X::SaveObjectToText(*MakeSample());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Palvero Version=\"3.0\">\n"
            "\t<Sample Name=\"a\" Count=\"1\" Status=\"Running\">\n"
            "\t\t<Note>x</Note>\n"
            "\t\t<Sample Name=\"b\" Count=\"2\" Status=\"Normal\" />\n"
            "\t</Sample>\n"
            "</Palvero>\n");
}

TEST(XmlDocumentTest, TextsAndAttributesSurviveARoundTrip) {
  std::string controls;
  // Every control character from 1 to 31 in one string; 0 is left out here and covered by the
  // encoded-text test.
  for (char c = 1; c < 32; ++c) controls += c;
  const std::vector<std::string> values = {"plain",
                                           " lead and trail ",
                                           "   ",
                                           "<&>\"'",
                                           "line\nbreak\ttab",
                                           "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
                                           "C:\\a => D:\\b",
                                           controls};
  for (const std::string& value : values) {
    TSample sample;
    sample.Name = value;
    sample.Note = value;
    const std::optional<std::string> text = X::SaveObjectToText(sample);
    ASSERT_TRUE(text);
    TSample loaded;
    loaded.Note = "unchanged";
    // Note is preset to "unchanged", so a Note that failed to load would show up as a mismatch.
    ASSERT_TRUE(X::LoadObjectFromText(loaded, *text)) << *text;
    EXPECT_EQ(loaded.Name, value) << *text;
    // Element text comes back byte for byte, blanks only (a mask " ")
    // and carriage returns included.
    EXPECT_EQ(loaded.Note, value) << *text;
  }
}

TEST(XmlDocumentTest, LoadRoundTripPassesTheDocumentVersion) {
  TSample loaded;
  ASSERT_TRUE(X::LoadObjectFromText(loaded, *X::SaveObjectToText(*MakeSample())));
  EXPECT_EQ(loaded.Name, "a");
  EXPECT_EQ(loaded.Status, 3);
  EXPECT_EQ(loaded.Note, "x");
  ASSERT_EQ(loaded.Items.Count(), 1);
  EXPECT_EQ(loaded.Items.At(0)->Count, 2);
  EXPECT_EQ(loaded.SeenVersion, "3.0");
  EXPECT_EQ(loaded.Items.At(0)->SeenVersion, "3.0");

  // An explicit Version is passed through as is, and a missing one reaches LoadFromXml as "3.0".
  ASSERT_TRUE(X::LoadObjectFromText(loaded, "<Palvero Version=\"2.0\"><Sample Name=\"v\"/></Palvero>"));
  EXPECT_EQ(loaded.SeenVersion, "2.0");
  ASSERT_TRUE(X::LoadObjectFromText(loaded, "<Palvero><Sample Name=\"v\"/></Palvero>"));
  EXPECT_EQ(loaded.SeenVersion, "3.0");
  // Neither the root's name nor its version is checked.
  ASSERT_TRUE(X::LoadObjectFromText(loaded, "<Other Version=\"9\"><Sample Name=\"w\"/></Other>"));
  EXPECT_EQ(loaded.Name, "w");
  // Comments and white space before the object's element are skipped.
  ASSERT_TRUE(X::LoadObjectFromText(loaded, "<Palvero>\n  <!-- c -->\n  <Sample Name=\"z\"/></Palvero>"));
  EXPECT_EQ(loaded.Name, "z");
}

// A root with no element child returns true without calling LoadFromXml. Every field keeps its
// value and SeenVersion stays empty.
TEST(XmlDocumentTest, RootWithoutChildLoadsAsSuccessAndChangesNothing) {
  for (const char* text :
       {"<Palvero Version=\"3.0\"/>", "<Palvero Version=\"3.0\">\n\t\n</Palvero>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\"></Palvero>"}) {
    auto sample = MakeSample();
    EXPECT_TRUE(X::LoadObjectFromText(*sample, text)) << text;
    EXPECT_EQ(sample->Name, "a") << text;
    EXPECT_EQ(sample->Items.Count(), 1) << text;
    EXPECT_EQ(sample->SeenVersion, "") << "LoadFromXml must not run: " << text;
  }
}

TEST(XmlDocumentTest, MalformedDocumentsLoadAsFailure) {
  // Empty, blank, non-XML, unclosed, unbalanced, an unterminated attribute, a declaration only,
  // NUL bytes and stray bytes all fail. The last document is well formed, but the exception from
  // LoadFromXml comes back as false.
  const std::vector<std::string> documents = {
      "",
      "   ",
      "not xml at all",
      "<Palvero Version=\"3.0\">",
      "<Palvero Version=\"3.0\"><Sample Name=\"a\"></Palvero>",
      "<Palvero Version=\"3.0\"><Sample Name=\"a></Sample></Palvero>",
      "<?xml version=\"1.0\"?>",
      std::string("\0\0\0\0", 4),
      "\xff\xfe\xff\xfe<<<<",
      "<Palvero Version=\"3.0\"><Sample Name=\"throw\"/></Palvero>",  // the object raises while loading
  };
  for (const std::string& text : documents) {
    TSample sample;
    EXPECT_FALSE(X::LoadObjectFromText(sample, text)) << text;
  }
}

TEST(XmlDocumentTest, ExternalEntitiesAreNeverResolved) {
  const std::string text =
      "<?xml version=\"1.0\"?><!DOCTYPE Palvero [<!ENTITY leak SYSTEM \"file:///etc/passwd\">]>"
      "<Palvero Version=\"3.0\"><Sample Name=\"&leak;\"/></Palvero>";
  TSample sample;
  sample.Name = "before";
  // The return value is not checked, because either a failed load or a name left unexpanded is
  // acceptable; the only requirement is that the referenced file's content never reaches Name.
  X::LoadObjectFromText(sample, text);
  EXPECT_EQ(sample.Name.find("root:"), std::string::npos);
}

TEST(XmlDocumentTest, WriteErrorsGiveNoText) {
  TSample sample;
  sample.Status = 5;  // outside the job status names
  // WriteEnumAttr raises out_of_range for 5; SaveObjectToText turns that into an empty optional
  // instead of letting it propagate.
  EXPECT_FALSE(X::SaveObjectToText(sample).has_value());
}

TEST(XmlDocumentTest, OtherEncodingsAreRead) {
  const std::string ascii = "<Palvero Version=\"3.0\"><Sample Name=\"enc\" Count=\"4\"/></Palvero>";
  // UTF-8 with a byte order mark.
  {
    TSample sample;
    ASSERT_TRUE(X::LoadObjectFromText(sample, "\xEF\xBB\xBF" + ascii));
    EXPECT_EQ(sample.Name, "enc");
  }
  // UTF-16 little endian with a byte order mark.
  {
    // Building UTF-16 little endian by adding a zero byte after each character only works because
    // the source text is ASCII.
    std::string utf16 = "\xFF\xFE";
    for (char c : ascii) {
      utf16 += c;
      utf16 += '\0';
    }
    TSample sample;
    ASSERT_TRUE(X::LoadObjectFromText(sample, utf16));
    EXPECT_EQ(sample.Name, "enc");
    EXPECT_EQ(sample.Count, 4);
  }
  // A declared single-byte encoding is converted to UTF-8.
  {
    TSample sample;
    ASSERT_TRUE(X::LoadObjectFromText(
        sample, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Palvero><Sample Name=\"\xE4\"/></Palvero>"));
    // The declared single byte is converted to its two-byte UTF-8 form.
    EXPECT_EQ(sample.Name, "\xC3\xA4");
  }
}

// Texts XML 1.0 cannot carry (control characters, bytes that are not
// UTF-8: a path with such a name) are stored so that any parser reads the
// document, and come back unchanged.
TEST(XmlDocumentTest, TextsXmlCannotCarryAreStoredEncoded) {
  // A byte that is not valid UTF-8, an embedded NUL (the length 9 keeps it from cutting the string
  // short), a bell control and a carriage return.
  const std::vector<std::string> values = {"/data/caf\xE9", std::string("/nul\0name", 9), "/bell\x07",
                                           "cr\r"};
  for (const std::string& value : values) {
    TSample sample;
    sample.Note = value;
    const std::optional<std::string> text = X::SaveObjectToText(sample);
    ASSERT_TRUE(text);
    EXPECT_TRUE(IsValidUtf8(*text)) << *text;
    // Below 0x20 only tab and newline may appear, and no character references either, so the
    // stored form is the helper's own encoding, which loading reverses.
    for (unsigned char c : *text) EXPECT_TRUE(c >= 0x20 || c == '\t' || c == '\n') << *text;
    EXPECT_EQ(text->find("&#"), std::string::npos) << *text;
    TSample loaded;
    ASSERT_TRUE(X::LoadObjectFromText(loaded, *text));
    EXPECT_EQ(loaded.Note, value) << *text;
  }
}

class XmlFileTest : public test::Sandbox {};

TEST_F(XmlFileTest, JobFileRoundTripWritesTheTextAtomically) {
  // The parent directory is created first, because saving into a missing directory fails, as the
  // last test shows.
  const fs::path file = Path("jobs/Job.pvj");
  fs::create_directories(file.parent_path());
  auto sample = MakeSample();
  ASSERT_TRUE(X::SaveJobToFile(*sample, file.string()));
  // The file holds exactly the text that SaveObjectToText produces.
  EXPECT_EQ(ReadFile(file), *X::SaveObjectToText(*sample));

  sample->Count = 99;
  ASSERT_TRUE(X::SaveJobToFile(*sample, file.string()));  // replaces the previous file
  TSample loaded;
  ASSERT_TRUE(X::LoadJobFromFile(loaded, file.string()));
  EXPECT_EQ(loaded.Count, 99);
  EXPECT_EQ(loaded.Items.Count(), 1);

  // After two saves the directory holds only the job file; a temporary file from the replacing
  // write would show up here.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Job.pvj"}) << "no temporary file is left";
}

TEST_F(XmlFileTest, EveryNameAJobMayHaveCanBeSaved) {
  // The longest item name and ".pvj" fill the file system's 255 bytes.
  const std::string name = std::string(251, 'j');
  const fs::path file = Path(name + ".pvj");
  auto sample = MakeSample();
  ASSERT_TRUE(X::SaveJobToFile(*sample, file.string()));
  TSample loaded;
  ASSERT_TRUE(X::LoadJobFromFile(loaded, file.string()));
  EXPECT_EQ(loaded.Count, sample->Count);
}

TEST_F(XmlFileTest, UnwritableOrUnreadableFilesFailQuietly) {
  auto sample = MakeSample();
  // A missing directory fails with false, and saving creates no directory on the way.
  EXPECT_FALSE(X::SaveJobToFile(*sample, Path("missing/dir/Job.pvj").string()));
  EXPECT_FALSE(fs::exists(Path("missing")));

  TSample loaded;
  // A missing file, a directory, a truncated document and an empty file all return false instead
  // of throwing.
  EXPECT_FALSE(X::LoadJobFromFile(loaded, Path("nothing.pvj").string()));
  fs::create_directories(Path("folder.pvj"));
  EXPECT_FALSE(X::LoadJobFromFile(loaded, Path("folder.pvj").string()));
  WriteFile("broken.pvj", "<Palvero Version=\"3.0\"><Sample Name=\"half\"");
  EXPECT_FALSE(X::LoadJobFromFile(loaded, Path("broken.pvj").string()));
  WriteFile("empty.pvj", "");
  EXPECT_FALSE(X::LoadJobFromFile(loaded, Path("empty.pvj").string()));
}

}  // namespace
}  // namespace palvero
