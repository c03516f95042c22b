// The model's small building blocks: lists and iterators, the cloning
// helpers, property-list nodes, run messages, directory entries and
// option-tree nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Cloneable.h"
#include "model/Constants.h"
#include "model/ExecMsg.h"
#include "model/FileInfo.h"
#include "model/Info.h"
#include "model/Iterators.h"
#include "model/MiscData.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

// Counts live instances so that tests can see which objects were freed.
class TCounted : public TCloneable {
 public:
  // Both constructors increment this counter and the destructor decrements it, so it holds the
  // number of live TCounted objects, TCountedMore ones included. It is static, so it outlives each
  // test: the fixture zeroes it before a test and expects zero afterwards.
  static inline int Alive = 0;
  std::string Tag;

  TCounted() { ++Alive; }
  explicit TCounted(std::string tag) : Tag(std::move(tag)) { ++Alive; }
  ~TCounted() override { --Alive; }
  // Returns an empty object of exactly this class. TCountedMore overrides it; without that
  // override, a copy made through this method would come back as a plain TCounted and lose Extra.
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TCounted>(); }
  // Copies only Tag. No object is created or destroyed, so Alive does not change.
  void Assign(const TCloneable& source) override { Tag = SameClass<TCounted>(source).Tag; }
  // Writes one Item child with a Tag attribute. SaveListToXmlWritesInListOrder reads these
  // attributes back to check the order.
  void SaveToXml(pugi::xml_node parent) const override {
    TXmlHandler::WriteAttr(TXmlHandler::AddChild(parent, "Item"), "Tag", Tag);
  }
};

// A subclass, to see that cloning keeps the dynamic class.
class TCountedMore : public TCounted {
 public:
  int Extra = 0;
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TCountedMore>(); }
  // Base fields are copied first and Extra after. A copy made through a TCounted reference
  // therefore carries both Tag and Extra.
  void Assign(const TCloneable& source) override {
    TCounted::Assign(source);
    Extra = SameClass<TCountedMore>(source).Extra;
  }
};

// TCounted tests share this fixture so that every one of them is checked for leaks. The TInfo,
// TExecMsg, TFileInfo and TMiscData tests below use plain TEST and do not touch the counter.
class CoreTypesTest : public ::testing::Test {
 protected:
  void SetUp() override { TCounted::Alive = 0; }
  // TestBody has already returned when this runs, so stack objects such as those in
  // ForwardIteratorOverAReferenceList are destroyed by then. Any count left over is an owned
  // object that no list or pointer freed.
  void TearDown() override { EXPECT_EQ(TCounted::Alive, 0) << "an object leaked"; }

  // Each tag becomes a new owned TCounted, appended in order. For example, Fill(list, {"a", "b",
  // "c"}) raises Alive by 3.
  static void Fill(TEnhObjectList<TCounted>& list, std::vector<std::string> tags) {
    for (auto& tag : tags) list.Add(std::make_unique<TCounted>(tag));
  }
  // Concatenates the Tag of every element the iterator yields until HasNext reports false. It
  // needs only HasNext and Next, so it serves the forward and the reverse iterator alike: a, b, c
  // gives "abc" forwards and "cba" backwards.
  template <class Iterator>
  static std::string Walk(Iterator& it) {
    std::string seen;
    while (it.HasNext()) seen += it.Next()->Tag;
    return seen;
  }
};

// Checks an empty list, a full walk, and the behaviour after the end. The empty iterator must
// answer nullptr rather than fail on both Next and Current.
TEST_F(CoreTypesTest, ForwardIteratorVisitsInOrderAndStopsAtTheEnd) {
  TEnhObjectList<TCounted> list;
  TListIterator<TEnhObjectList<TCounted>> empty(list);
  EXPECT_FALSE(empty.HasNext());
  EXPECT_EQ(empty.Next(), nullptr);
  EXPECT_EQ(empty.Current(), nullptr);

  Fill(list, {"a", "b", "c"});
  TListIterator<TEnhObjectList<TCounted>> it(list);
  EXPECT_EQ(it.Current(), nullptr) << "starts before the first element";
  EXPECT_EQ(Walk(it), "abc");
  EXPECT_EQ(it.Next(), nullptr);
  // After the walk, the position stays on index 2, the last element. Next past the end returns
  // nullptr without moving.
  EXPECT_EQ(it.Current(), list.At(2)) << "a failed Next does not move";

  // The count is read on every call: an element appended during the walk is
  // visited.
  TListIterator<TEnhObjectList<TCounted>> growing(list);
  std::string seen;
  // When "c" is visited, "d" is appended. The following HasNext sees a count of 4 and continues,
  // so the walk yields four tags.
  while (growing.HasNext()) {
    TCounted* item = growing.Next();
    seen += item->Tag;
    if (item->Tag == "c") list.Add(std::make_unique<TCounted>("d"));
  }
  EXPECT_EQ(seen, "abcd");
}

// TEnhList holds pointers it does not own, and the same object may appear more than once: a, b, a
// walks as "aba".
TEST_F(CoreTypesTest, ForwardIteratorOverAReferenceList) {
  TCounted a("a"), b("b");
  TEnhList<TCounted> refs;
  refs.Add(&a);
  refs.Add(&b);
  refs.Add(&a);
  TListIterator<TEnhList<TCounted>> it(refs);
  EXPECT_EQ(Walk(it), "aba");
  refs.Clear();  // frees nothing
  // The two remaining objects are the stack variables a and b, which are destroyed when the test
  // body ends.
  EXPECT_EQ(TCounted::Alive, 2);
  EXPECT_EQ(it.Current(), nullptr) << "position now outside the list";
}

// Mirrors the forward test. The position starts past the end and stops on index 0 after the walk.
TEST_F(CoreTypesTest, ReverseIteratorWalksBackwards) {
  TEnhObjectList<TCounted> list;
  TReverseListIterator<TCounted> empty(list);
  EXPECT_FALSE(empty.HasNext());
  EXPECT_EQ(empty.Next(), nullptr);
  EXPECT_EQ(empty.Current(), nullptr);

  Fill(list, {"a", "b", "c"});
  TReverseListIterator<TCounted> it(list);
  EXPECT_EQ(it.Current(), nullptr) << "starts after the last element";
  EXPECT_EQ(Walk(it), "cba");
  EXPECT_EQ(it.Next(), nullptr);
  EXPECT_EQ(it.Current(), list.At(0));
}

// The four elements are a, b, c, d. Delete(1) frees b, leaving 3 alive. Extract(0) removes a from
// the list without freeing it, leaving c, d.
TEST_F(CoreTypesTest, OwningListFreesWhatItRemoves) {
  TEnhObjectList<TCounted> list;
  Fill(list, {"a", "b", "c", "d"});
  list.Delete(1);
  EXPECT_EQ(TCounted::Alive, 3);
  std::unique_ptr<TCounted> kept = list.Extract(0);
  EXPECT_EQ(TCounted::Alive, 3) << "an extracted element lives on";
  EXPECT_EQ(kept->Tag, "a");
  // Moves the element at index 1 to index 0, so c, d becomes d, c.
  list.Move(1, 0);
  EXPECT_EQ(list.At(0)->Tag + list.At(1)->Tag, "dc");
  EXPECT_EQ(list.IndexOf(list.At(1)), 1);
  EXPECT_EQ(list.IndexOf(kept.get()), -1);
  list.Clear();
  // Clear frees d and c. Only kept survives, and it is freed when the test body ends, before
  // TearDown runs.
  EXPECT_EQ(TCounted::Alive, 1);
}

TEST_F(CoreTypesTest, CloneKeepsTheDynamicClassAndNullStaysNull) {
  // The cast fixes the template argument; a bare nullptr would give Clone no class to deduce.
  EXPECT_EQ(Clone(static_cast<const TCounted*>(nullptr)), nullptr);
  TCountedMore more;
  more.Tag = "m";
  more.Extra = 5;
  // The copy is requested through a base reference. The test can only pass if the clone keeps the
  // dynamic class TCountedMore together with Extra.
  const TCounted& asBase = more;
  std::unique_ptr<TCounted> copy = Clone(&asBase);
  auto* derived = dynamic_cast<TCountedMore*>(copy.get());
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(derived->Tag, "m");
  EXPECT_EQ(derived->Extra, 5);
  EXPECT_NE(copy.get(), &more);
}

// The destination starts with three elements of its own. After the copy, Alive is 4 (two sources
// and two copies), so all three old elements were freed.
TEST_F(CoreTypesTest, CloneListCopiesDeeplyAndFreesTheOldElements) {
  TEnhObjectList<TCounted> source, destination;
  Fill(source, {"x", "y"});
  Fill(destination, {"old1", "old2", "old3"});
  CloneList(destination, source);
  EXPECT_EQ(TCounted::Alive, 4);
  ASSERT_EQ(destination.Count(), 2);
  EXPECT_EQ(destination.At(0)->Tag + destination.At(1)->Tag, "xy");
  EXPECT_NE(destination.At(0), source.At(0));
  // Changing a source element after the copy must not reach the destination, which shows the copy
  // is deep.
  source.At(0)->Tag = "changed";
  EXPECT_EQ(destination.At(0)->Tag, "x");

  TEnhObjectList<TCounted> none;
  CloneList(destination, none);
  EXPECT_TRUE(destination.Empty());
  // Cloning from an empty list empties the destination. The two remaining objects are the source
  // elements.
  EXPECT_EQ(TCounted::Alive, 2);
}

TEST_F(CoreTypesTest, ReplaceOwnedWithNullKeepsThePreviousObject) {
  std::unique_ptr<TCounted> field = std::make_unique<TCounted>("first");
  // An empty replacement is ignored, and the current object stays in place.
  ReplaceOwned(field, std::unique_ptr<TCounted>());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Tag, "first");
  ReplaceOwned(field, std::make_unique<TCountedMore>());
  // Only the new TCountedMore is alive, so the replaced "first" object was freed.
  EXPECT_EQ(TCounted::Alive, 1) << "the previous object is freed";
  EXPECT_NE(dynamic_cast<TCountedMore*>(field.get()), nullptr);
}

TEST_F(CoreTypesTest, SaveListToXmlWritesInListOrder) {
  TEnhObjectList<TCounted> list;
  Fill(list, {"1", "2", "3"});
  pugi::xml_document document;
  pugi::xml_node parent = document.append_child("List");
  SaveListToXml(parent, list);
  std::string tags;
  // children("Item") visits only Item elements, in document order, so the concatenation shows the
  // saved order.
  for (pugi::xml_node item : parent.children("Item")) tags += item.attribute("Tag").value();
  EXPECT_EQ(tags, "123");
}

// With no children, SummarizeChildren writes "Not specified". With one child it writes that
// child's value alone. With two or more it writes "(caption) value" for each. Every part is
// followed by four blanks.
TEST(InfoTest, SummarizeChildren) {
  TInfo empty;
  EXPECT_EQ(empty.ImageIndex, -1);
  EXPECT_EQ(empty.OverlayIndex, -1);
  empty.SummarizeChildren();
  EXPECT_EQ(empty.Value, "Not specified");

  TInfo one;
  one.AddEntry("Folder Pair", "C:\\a => D:\\b");
  one.SummarizeChildren();
  EXPECT_EQ(one.Value, "C:\\a => D:\\b    ");

  TInfo two;
  two.AddEntry("1", "x");
  two.AddEntry("2", "y");
  two.SummarizeChildren();
  // Traced: "(1) x" plus four blanks, then "(2) y" plus four blanks.
  EXPECT_EQ(two.Value, "(1) x    (2) y    ");

  // A single child with an empty value still yields the four blanks.
  TInfo blank;
  blank.AddEntry("1", "");
  blank.SummarizeChildren();
  EXPECT_EQ(blank.Value, "    ");
}

TEST(InfoTest, AddEntryAndAssign) {
  TInfo root("Job", "J");
  // The returned pointer is the new child. The last two arguments are stored as OverlayIndex and
  // ImageIndex.
  TInfo* entry = root.AddEntry("Log File", "", kWarningOverlay, 19);
  entry->AddEntry("Sub", "s");
  EXPECT_EQ(entry->OverlayIndex, kWarningOverlay);
  EXPECT_EQ(entry->ImageIndex, 19);
  EXPECT_EQ(root.FindChild("Log File"), entry);
  // The lookup matches the caption exactly; a different case finds nothing.
  EXPECT_EQ(root.FindChild("log file"), nullptr);

  // The clone copies the grandchild as well. Changing the original entry afterwards leaves the
  // copy's value empty.
  std::unique_ptr<TInfo> copy = Clone(&root);
  ASSERT_EQ(copy->Children.Count(), 1);
  EXPECT_NE(copy->Children.At(0), entry);
  EXPECT_EQ(copy->Children.At(0)->ImageIndex, 19);
  EXPECT_EQ(copy->Children.At(0)->Children.At(0)->Value, "s");
  entry->Value = "changed";
  EXPECT_EQ(copy->Children.At(0)->Value, "");
}

// The message takes its Time from Now when constructed, so the value must fall between two
// readings taken around the constructor.
TEST(ExecMsgTest, NewMessageIsStampedNow) {
  const TDateTime before = Now();
  TExecMsg message(emWarning, "w");
  const TDateTime after = Now();
  EXPECT_GE(message.Time, before);
  EXPECT_LE(message.Time, after);
}

TEST(ExecMsgTest, XmlFormAndRoundTrip) {
  TExecMsg message(emError, "(Code: 5) a & b");
  // Encodes 2 January 2008. The saved text puts the month first, as in 01/02/2008.
  message.Time = EncodeDateTime(2008, 1, 2, 3, 4, 5);
  pugi::xml_document document;
  message.SaveToXml(document.append_child("Messages"));
  const pugi::xml_node element = document.child("Messages").child("Message");
  ASSERT_TRUE(element);
  EXPECT_STREQ(element.attribute("Time").value(), "01/02/2008 03:04:05");
  EXPECT_STREQ(element.attribute("Type").value(), "Error");
  EXPECT_STREQ(element.text().get(), "(Code: 5) a & b");

  TExecMsg loaded;
  loaded.LoadFromXml(element, kDocumentVersion);
  EXPECT_EQ(loaded.Time, message.Time);
  EXPECT_EQ(loaded.Kind, emError);
  EXPECT_EQ(loaded.Text, message.Text);

  std::unique_ptr<TExecMsg> copy = Clone(&message);
  EXPECT_EQ(copy->Time, message.Time);
  EXPECT_EQ(copy->Kind, emError);
  EXPECT_EQ(copy->Text, message.Text);
}

// The three elements, in turn: one with nothing, one with an unknown type, an unconvertible time
// and a text, and one with an upper-case type and no text.
TEST(ExecMsgTest, MissingPartsKeepTheCurrentValues) {
  pugi::xml_document document;
  ASSERT_TRUE(
      document.load_string("<R><Message/><Message Type=\"bogus\" Time=\"junk\">t</Message><Message "
                           "Type=\"WARNING\"></Message></R>"));
  auto first = document.child("R").child("Message");

  TExecMsg message(emWarning, "keep");
  // A non-zero time, so that any overwrite by the first, empty element would show.
  message.Time = 100.5;
  message.LoadFromXml(first, kDocumentVersion);
  EXPECT_EQ(message.Time, 100.5);
  EXPECT_EQ(message.Kind, emWarning);
  EXPECT_EQ(message.Text, "keep") << "a Message element without text keeps the text";

  message.LoadFromXml(first.next_sibling(), kDocumentVersion);
  EXPECT_EQ(message.Time, 0) << "an unconvertible time reads as not set";
  EXPECT_EQ(message.Kind, emInfo) << "an unknown type reads as the first";
  EXPECT_EQ(message.Text, "t");

  // "WARNING" is read as emWarning, so the type name matches regardless of case. The empty body
  // leaves the previous text "t".
  message.LoadFromXml(first.next_sibling().next_sibling(), kDocumentVersion);
  EXPECT_EQ(message.Kind, emWarning);
  EXPECT_EQ(message.Text, "t");
}

TEST(ExecMsgTest, KindOutsideTheTableFailsTheSave) {
  // Kind 7 is outside the table of type names. SaveObjectToText then returns no value instead of
  // producing text.
  TExecMsg message(7, "x");
  EXPECT_FALSE(TXmlHandler::SaveObjectToText(message).has_value());
}

TEST(FileInfoTest, ListedEntryHasExistsAndItsAttributesOnly) {
  // The high bits 0xABCD0000 are not attribute bits. The constructor drops them, and Flags gains
  // the Exists mark next to the attributes.
  const TFileInfo entry("a.txt", faReadOnly | faHidden | faArchive | 0xABCD0000u, 42, 123);
  EXPECT_EQ(entry.GetAttributes(), static_cast<uint32_t>(faReadOnly | faHidden | faArchive));
  EXPECT_EQ(entry.Flags & ~faAttributeMask, static_cast<uint32_t>(fmExists)) << "no mark but Exists";
  // The letters follow the fixed order N, A, S, H, R, so archive, hidden and read-only give "AHR".
  EXPECT_EQ(entry.GetAttributeText(), "AHR");
  EXPECT_FALSE(entry.IsDirectory());
  EXPECT_EQ(entry.Size, 42u);
  EXPECT_EQ(entry.LastWriteTime, 123u);

  std::unique_ptr<TFileInfo> copy = Clone(&entry);
  EXPECT_EQ(copy->Name, "a.txt");
  EXPECT_EQ(copy->Flags, entry.Flags);
  EXPECT_EQ(copy->Size, 42u);
  EXPECT_EQ(copy->LastWriteTime, 123u);
}

// Each row sets attribute bits and gives the expected letters. Directory contributes no letter, as
// the directory-plus-system row gives only "S".
TEST(FileInfoTest, AttributeTextOrder) {
  const struct {
    uint32_t attributes;
    const char* text;
  } cases[] = {
      {0, ""},
      {faReadOnly, "R"},
      {faNormal | faArchive | faSystem | faHidden | faReadOnly, "NASHR"},
      {faDirectory | faSystem, "S"},
      {faNormal, "N"},
  };
  for (const auto& c : cases) EXPECT_EQ(TFileInfo("x", c.attributes, 0, 0).GetAttributeText(), c.text);
  EXPECT_TRUE(TFileInfo("d", faDirectory, 0, 0).IsDirectory());
}

// Newer and Older are two separate bits. Same time sets both, and IsNewer and IsOlder are true
// only when their bit is set alone.
TEST(FileInfoTest, TimeMarksExcludeEachOther) {
  TFileInfo entry("a", 0, 0, 0);
  entry.SetNewer(true);
  EXPECT_TRUE(entry.IsNewer());
  EXPECT_FALSE(entry.IsOlder());
  EXPECT_FALSE(entry.IsSameTime());
  entry.SetOlder(true);
  EXPECT_TRUE(entry.IsOlder());
  EXPECT_FALSE(entry.IsNewer());
  entry.SetOlder(false);  // sets Newer to the opposite
  EXPECT_TRUE(entry.IsNewer());
  entry.SetSameTime(true);
  EXPECT_TRUE(entry.IsSameTime());
  EXPECT_FALSE(entry.IsNewer()) << "both bits mean the same time, not newer";
  EXPECT_FALSE(entry.IsOlder());
  EXPECT_TRUE(entry.HasFlag(fmNewer));
  // Clearing the same time removes both bits. Exists, set by the constructor, is untouched.
  entry.SetSameTime(false);
  EXPECT_FALSE(entry.HasFlag(fmNewer) || entry.HasFlag(fmOlder));
  EXPECT_TRUE(entry.HasFlag(fmExists));
}

// Attributes and marks share Flags. SetAttributes replaces only the attribute bits, masking out
// the high bits again, and keeps every mark.
TEST(FileInfoTest, AttributesAndMarksAreIndependent) {
  TFileInfo entry("a", faArchive, 0, 0);
  entry.SetFlag(fmMatched | fmIsSource | fmSameNameCase | fmCompared | fmIdentical | fmCrcEqual | fmSameSize,
                true);
  entry.SetSameTime(true);
  entry.SetAttributes(faReadOnly | 0x12340000u);
  EXPECT_EQ(entry.GetAttributes(), static_cast<uint32_t>(faReadOnly));
  EXPECT_TRUE(entry.HasFlag(fmMatched | fmIsSource | fmExists));

  // ClearMarks removes the comparison results and keeps the marks from listing and matching:
  // Exists, Matched, IsSource and SameNameCase.
  entry.ClearMarks();
  for (uint32_t cleared : {fmCompared, fmNewer, fmOlder, fmSameSize, fmCrcEqual, fmIdentical})
    EXPECT_FALSE(entry.HasFlag(cleared)) << std::hex << cleared;
  for (uint32_t kept : {fmExists, fmMatched, fmIsSource, fmSameNameCase})
    EXPECT_TRUE(entry.HasFlag(kept)) << std::hex << kept;
  EXPECT_EQ(entry.GetAttributes(), static_cast<uint32_t>(faReadOnly));
}

// Builds a tri-state parent with children of the given check types and states.
struct ChildSpec {
  // One of the ct check-type constants.
  uint8_t type;
  // Passed to AddCheckNode as the child's initial checked state.
  bool checked;
};

// Returns a tri-state parent with one child per spec, each captioned "c".
std::unique_ptr<TMiscData> TriState(const std::vector<ChildSpec>& children) {
  auto node = std::make_unique<TMiscData>();
  node->CheckType = ctTriState;
  for (const auto& c : children) node->AddCheckNode("c", c.type, 0, c.checked);
  return node;
}

// Children without a check type are ignored, and a radio button counts like a check box. With no
// counted children the parent reads as checked; otherwise it reads checked, unchecked or mixed
// depending on whether all, none or some of them are checked.
TEST(MiscDataTest, CheckStateOfTriStateNodes) {
  const struct {
    std::vector<ChildSpec> children;
    int expected;
  } cases[] = {
      {{}, csChecked},
      {{{ctNone, false}}, csChecked},
      {{{ctCheckBox, false}, {ctCheckBox, false}}, csUnchecked},
      {{{ctCheckBox, true}, {ctCheckBox, true}}, csChecked},
      {{{ctCheckBox, true}, {ctCheckBox, false}}, csMixed},
      {{{ctCheckBox, false}, {ctRadioButton, true}}, csMixed},
      {{{ctNone, false}, {ctCheckBox, false}}, csUnchecked},
      {{{ctTriState, false}}, csChecked},  // an empty tri-state child counts as checked
  };
  // The case index is streamed into the failure message, because the rows have no names.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(TriState(cases[i].children)->GetCheckState(), cases[i].expected) << i;

  // A mixed grandchild group makes the whole branch mixed.
  auto root = TriState({{ctCheckBox, true}});
  // The group is added under a root that already has one checked box. Its own mixed state makes
  // the root mixed too.
  TMiscData* group = root->AddCheckNode("g", ctTriState, 0, false);
  group->AddCheckNode("a", ctCheckBox, 0, true);
  group->AddCheckNode("b", ctCheckBox, 0, false);
  EXPECT_EQ(group->GetCheckState(), csMixed);
  EXPECT_EQ(root->GetCheckState(), csMixed);

  // A node with the default check type reads as checked. The same node as an unchecked check box
  // reads as unchecked.
  TMiscData plain;
  EXPECT_EQ(plain.GetCheckState(), csChecked);
  plain.CheckType = ctCheckBox;
  EXPECT_EQ(plain.GetCheckState(), csUnchecked);
}

// A node is inactive if it is, or lies below, an unchecked check box. The root and plain nodes
// have no check, so they stay active.
TEST(MiscDataTest, ActiveFollowsCheckedAncestors) {
  TMiscData root;
  TMiscData* box = root.AddCheckNode("box", ctCheckBox, 0, false);
  TMiscData* leaf = box->AddEditNode("value", ekNumber, 0, 5LL);
  TMiscData* plain = root.AddNode("plain");
  EXPECT_TRUE(root.IsActive());
  EXPECT_TRUE(plain->IsActive());
  EXPECT_FALSE(box->IsActive());
  EXPECT_FALSE(leaf->IsActive()) << "below an unchecked box";
  // Checking the box turns the edit node below it active without touching the leaf itself.
  box->SetChecked(true);
  EXPECT_TRUE(leaf->IsActive());
  EXPECT_EQ(leaf->Parent, box);
}

// Checking a radio button unchecks its radio siblings only. Unchecking it changes nothing else,
// and a tri-state node ignores SetChecked.
TEST(MiscDataTest, SetCheckedOnRadioButtonsUnchecksSiblingRadios) {
  TMiscData root;
  TMiscData* a = root.AddCheckNode("a", ctRadioButton, 0, true);
  TMiscData* b = root.AddCheckNode("b", ctRadioButton, 0, false);
  TMiscData* box = root.AddCheckNode("box", ctCheckBox, 0, true);
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked);
  EXPECT_TRUE(b->Checked);
  EXPECT_TRUE(box->Checked) << "check boxes are not radio siblings";
  b->SetChecked(false);
  EXPECT_FALSE(b->Checked);
  EXPECT_FALSE(a->Checked) << "unchecking touches no sibling";

  TMiscData* tri = root.AddCheckNode("tri", ctTriState, 0, false);
  tri->SetChecked(true);
  EXPECT_FALSE(tri->Checked) << "other check types do not change";
}

// GetChild accepts indexes from 0 to Count - 1 and returns nullptr outside that range. The clone
// rebuilds the tree so that every Parent points into the copy.
TEST(MiscDataTest, GetChildAndAssign) {
  TMiscData root;
  root.Caption = "root";
  TMiscData* child =
      root.AddNode("Max Size (KB)", ctCheckBox, vtLogFileFilter, std::string("x"), ekFileName, true);
  child->AddNode("grandchild");
  EXPECT_EQ(root.GetChild(0), child);
  EXPECT_EQ(root.GetChild(1), nullptr) << "index equal to the count";
  EXPECT_EQ(root.GetChild(-1), nullptr);

  std::unique_ptr<TMiscData> copy = Clone(&root);
  ASSERT_EQ(copy->Children.Count(), 1);
  TMiscData* copiedChild = copy->GetChild(0);
  EXPECT_NE(copiedChild, child);
  EXPECT_EQ(copiedChild->Parent, copy.get()) << "parents point into the copy";
  EXPECT_EQ(copiedChild->GetChild(0)->Parent, copiedChild);
  EXPECT_EQ(copiedChild->Caption, "Max Size (KB)");
  EXPECT_EQ(copiedChild->EditorKind, ekFileName);
  EXPECT_TRUE(copiedChild->Checked);
  EXPECT_EQ(copiedChild->TextValue(), "x");
  EXPECT_EQ(copy->Parent, nullptr);
}

// Value holds a number, a bool or a text. IntValue reads numbers and bools, BoolValue is true for
// a non-zero number, and TextValue reads only texts. A text is never parsed as a number.
TEST(MiscDataTest, TypedValueViews) {
  TMiscData node;
  EXPECT_EQ(node.TextValue(), "");
  EXPECT_EQ(node.IntValue(), 0);
  EXPECT_FALSE(node.BoolValue());
  node.Value = 99999999LL;
  EXPECT_EQ(node.IntValue(), 99999999);
  EXPECT_TRUE(node.BoolValue());
  EXPECT_EQ(node.TextValue(), "");
  node.Value = true;
  EXPECT_EQ(node.IntValue(), 1);
  node.Value = std::string("12");
  EXPECT_EQ(node.IntValue(), 0) << "a text is not a number";
  EXPECT_EQ(node.TextValue(), "12");
}

}  // namespace
}  // namespace palvero
