/*
 * Turns objects into XML documents and back, using pugixml. On saving, CreateRootElement makes the
 * declaration and a root named after the product with a Version attribute, the object's SaveToXml
 * fills that root, and DocumentText serializes the result. On loading, the text is parsed, checked
 * for nesting depth (and, in the checked overload, for its root and element names), and then the
 * first child element of the root goes to the object's LoadFromXml along with the root's Version.
 * The typed readers return their default only when a text is absent; a present text that does not
 * parse gives 0 or false. Element texts that XML cannot carry are stored as hexadecimal and
 * decoded again on reading.
 */
#include "model/XmlHandler.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>

#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "platform/AtomicFile.h"
#include "platform/Environment.h"

namespace palvero {
namespace {

using Node = pugi::xml_node;

// std::from_chars does not accept a leading '+', so it is removed first. Empty text, trailing
// characters and out-of-range values all give nullopt: "+42" gives 42, "42x", "+" and "" give
// nothing.
template <class Int>
std::optional<Int> ParseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  Int value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// XML 1.0 carries neither control characters other than tab and line
// feed (not even as character references; a carriage return would read
// back as a line feed) nor bytes that are not UTF-8. An element text
// holding any (a path with such a name, say) is written as hexadecimal
// digits with Encoding="hex", so that every parser reads the file and the
// text comes back byte for byte.
constexpr const char* kEncodingAttr = "Encoding";
constexpr const char* kHexEncoding = "hex";

// A carriage return, NUL or any other byte below 0x20 except tab and line feed forces hex, and so
// does any text that is not valid UTF-8.
bool XmlCannotCarry(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 && c != '\t' && c != '\n') return true;
  return !IsValidUtf8(text);
}

// Each byte becomes two lowercase digits, high nibble first, so the output is exactly twice the
// input length; for example, byte 0xA7 gives "a7".
std::string ToHex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

// Accepts digits in either case. An odd length or a non-hex character gives nullopt, so the caller
// treats the element as absent and uses its default. For example, "4A" gives the single byte 0x4A.
std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

// The text of an element that consists of exactly one text node.
std::optional<std::string> ElementText(Node element) {
  // A null element, such as a missing child, reads as absent.
  if (!element) return std::nullopt;
  Node first = element.first_child();
  // An empty element like <X/> has no child, so it reads as absent rather than as an empty string;
  // mixed content also reads as absent.
  if (!first || first.next_sibling()) return std::nullopt;
  if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata) return std::nullopt;
  // Decoding happens only when the attribute is exactly "hex"; any other Encoding value leaves the
  // text as it is.
  if (std::string_view(element.attribute(kEncodingAttr).value()) == kHexEncoding)
    return FromHex(first.value());
  return std::string(first.value());
}

// An attribute that is present but empty gives "", which is parsed as it is (an int reads 0), not
// replaced by the default.
std::optional<std::string> AttrText(Node element, const char* name) {
  pugi::xml_attribute attr = element.attribute(name);
  if (!attr) return std::nullopt;
  return std::string(attr.value());
}

// Each reader turns the stored text, when there is one, into its value; an
// absent text yields the default unchanged.
int IntOr(const std::optional<std::string>& text, int def) {
  // The default applies only to an absent text; "abc" gives 0 here, not def.
  return text ? TXmlHandler::TextToIntValue(*text) : def;
}
long long Int64Or(const std::optional<std::string>& text, long long def) {
  return text ? TXmlHandler::TextToInt64Value(*text) : def;
}
bool BoolOr(const std::optional<std::string>& text, bool def) {
  return text ? TXmlHandler::TextToBoolValue(*text) : def;
}
TDateTime DateTimeOr(const std::optional<std::string>& text, TDateTime def) {
  return text ? TextToDateTime(*text) : def;
}
TDateTime DateOr(const std::optional<std::string>& text, TDateTime def) {
  return text ? TextToDate(*text) : def;
}
int EnumOr(const std::optional<std::string>& text, int def, int table) {
  return text ? NameToEnum(table, *text) : def;
}

std::optional<std::string> ChildText(Node parent, const char* name) {
  return ElementText(parent.child(name));
}

}  // namespace

// std::to_string writes plain digits with a leading '-' and no grouping, which ParseDecimal reads
// back.
std::string TXmlHandler::IntToText(long long value) {
  return std::to_string(value);
}

// Text that is unparsable or out of range for int reads as 0.
int TXmlHandler::TextToIntValue(std::string_view text) {
  return ParseDecimal<int>(text).value_or(0);
}

long long TXmlHandler::TextToInt64Value(std::string_view text) {
  return ParseDecimal<long long>(text).value_or(0);
}

// Any decimal number counts, with nonzero meaning true ("2" is true, "0" is false). Otherwise only
// "true" in any ASCII case is true, so "yes" reads false.
bool TXmlHandler::TextToBoolValue(std::string_view text) {
  if (auto number = ParseDecimal<long long>(text)) return *number != 0;
  return SameAsciiNoCase(text, "true");
}

// The existing attribute is reused, so writing twice does not duplicate it. The string copy
// provides the null terminator that a string_view lacks.
void TXmlHandler::WriteAttr(Node element, const char* name, std::string_view value) {
  pugi::xml_attribute attr = element.attribute(name);
  if (!attr) attr = element.append_attribute(name);
  attr.set_value(std::string(value).c_str());
}
void TXmlHandler::WriteIntAttr(Node element, const char* name, int value) {
  WriteAttr(element, name, IntToText(value));
}
void TXmlHandler::WriteInt64Attr(Node element, const char* name, long long value) {
  WriteAttr(element, name, IntToText(value));
}
void TXmlHandler::WriteBoolAttr(Node element, const char* name, bool value) {
  // Writes "1" or "0", both of which TextToBoolValue reads back through its number path.
  WriteAttr(element, name, value ? "1" : "0");
}
void TXmlHandler::WriteDateTimeAttr(Node element, const char* name, TDateTime value) {
  WriteAttr(element, name, DateTimeToText(value));
}
void TXmlHandler::WriteEnumAttr(Node element, const char* name, int ordinal, int table) {
  WriteAttr(element, name, EnumToName(table, ordinal));
}
void TXmlHandler::WriteEnabledAttr(Node element, bool value) {
  WriteBoolAttr(element, "Enabled", value);
}

// A present but empty attribute returns "", not def.
std::string TXmlHandler::ReadAttr(Node element, const char* name, std::string_view def) {
  return AttrText(element, name).value_or(std::string(def));
}
int TXmlHandler::ReadIntAttr(Node element, const char* name, int def) {
  return IntOr(AttrText(element, name), def);
}
long long TXmlHandler::ReadInt64Attr(Node element, const char* name, long long def) {
  return Int64Or(AttrText(element, name), def);
}
bool TXmlHandler::ReadBoolAttr(Node element, const char* name, bool def) {
  return BoolOr(AttrText(element, name), def);
}
TDateTime TXmlHandler::ReadDateTimeAttr(Node element, const char* name, TDateTime def) {
  return DateTimeOr(AttrText(element, name), def);
}
int TXmlHandler::ReadEnumAttr(Node element, const char* name, int def, int table) {
  return EnumOr(AttrText(element, name), def, table);
}
bool TXmlHandler::ReadEnabledAttr(Node element, bool def) {
  return ReadBoolAttr(element, "Enabled", def);
}

// An empty element returns def, because ElementText treats it as absent.
std::string TXmlHandler::ReadText(Node element, std::string_view def) {
  return ElementText(element).value_or(std::string(def));
}
int TXmlHandler::ReadIntText(Node element, int def) {
  return IntOr(ElementText(element), def);
}
TDateTime TXmlHandler::ReadDateTimeText(Node element, TDateTime def) {
  return DateTimeOr(ElementText(element), def);
}
int TXmlHandler::ReadEnumText(Node element, int table, int def) {
  return EnumOr(ElementText(element), def, table);
}

Node TXmlHandler::AddChild(Node parent, const char* name) {
  return parent.append_child(name);
}

// For example, a value holding a carriage return is written as <Name Encoding="hex">…</Name>, and
// ElementText decodes it byte for byte.
Node TXmlHandler::AddTextChild(Node parent, const char* name, std::string_view value) {
  Node child = parent.append_child(name);
  if (XmlCannotCarry(value)) {
    child.append_attribute(kEncodingAttr) = kHexEncoding;
    child.append_child(pugi::node_pcdata).set_value(ToHex(value).c_str());
  } else {
    // This branch never sees a NUL byte, because XmlCannotCarry sends it to hex, so c_str() loses
    // nothing.
    child.append_child(pugi::node_pcdata).set_value(std::string(value).c_str());
  }
  return child;
}
Node TXmlHandler::AddIntChild(Node parent, const char* name, int value) {
  return AddTextChild(parent, name, IntToText(value));
}
Node TXmlHandler::AddInt64Child(Node parent, const char* name, long long value) {
  return AddTextChild(parent, name, IntToText(value));
}
Node TXmlHandler::AddBoolChild(Node parent, const char* name, bool value) {
  return AddTextChild(parent, name, value ? "1" : "0");
}
Node TXmlHandler::AddDateTimeChild(Node parent, const char* name, TDateTime value) {
  return AddTextChild(parent, name, DateTimeToText(value));
}
Node TXmlHandler::AddDateChild(Node parent, const char* name, TDateTime value) {
  return AddTextChild(parent, name, DateToText(value));
}
Node TXmlHandler::AddEnumChild(Node parent, const char* name, int ordinal, int table) {
  return AddTextChild(parent, name, EnumToName(table, ordinal));
}
// The element has no text: its presence is the flag. HasEnumChild tests for it, and the sync
// mode's Details are stored this way.
Node TXmlHandler::AddEnumNamedChild(Node parent, int table, int ordinal) {
  return parent.append_child(EnumToName(table, ordinal).c_str());
}
// The child carries only an Enabled attribute, with "1" or "0", and no text.
Node TXmlHandler::AddEnabledChild(Node parent, const char* name, bool value) {
  Node child = parent.append_child(name);
  WriteEnabledAttr(child, value);
  return child;
}

// A missing child gives a null node, which ElementText reports as absent, so def is returned.
std::string TXmlHandler::ReadChildText(Node parent, const char* name, std::string_view def) {
  return ChildText(parent, name).value_or(std::string(def));
}
int TXmlHandler::ReadChildInt(Node parent, const char* name, int def) {
  return IntOr(ChildText(parent, name), def);
}
long long TXmlHandler::ReadChildInt64(Node parent, const char* name, long long def) {
  return Int64Or(ChildText(parent, name), def);
}
bool TXmlHandler::ReadChildBool(Node parent, const char* name, bool def) {
  return BoolOr(ChildText(parent, name), def);
}
int TXmlHandler::ReadChildEnum(Node parent, const char* name, int def, int table) {
  return EnumOr(ChildText(parent, name), def, table);
}
TDateTime TXmlHandler::ReadChildDateTime(Node parent, const char* name, TDateTime def) {
  return DateTimeOr(ChildText(parent, name), def);
}
TDateTime TXmlHandler::ReadChildDate(Node parent, const char* name, TDateTime def) {
  return DateOr(ChildText(parent, name), def);
}

Node TXmlHandler::FindChild(Node parent, const char* name) {
  return parent.child(name);
}
Node TXmlHandler::FindEnumChild(Node parent, int table, int ordinal) {
  return parent.child(EnumToName(table, ordinal).c_str());
}
bool TXmlHandler::HasChild(Node parent, const char* name) {
  return bool(parent.child(name));
}
// This is a presence test only; the element's content is ignored.
bool TXmlHandler::HasEnumChild(Node parent, int table, int ordinal) {
  return bool(FindEnumChild(parent, table, ordinal));
}

// reset() discards anything the document held. The declared UTF-8 matches the encoding that
// DocumentText writes.
Node TXmlHandler::CreateRootElement(pugi::xml_document& document) {
  document.reset();
  Node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  Node root = document.append_child(std::string(kProductName).c_str());
  root.append_attribute("Version") = kDocumentVersion;
  return root;
}

// Walks the tree in pre-order without recursion, tracking the depth of the current path in
// `elements` (every node kind counts, text nodes included) and the number of "Location" elements
// on that path in `folders`.
bool TXmlHandler::IsNestingWithinBounds(Node top) {
  int elements = 0;
  int folders = 0;
  auto enter = [&](Node node) {
    ++elements;
    if (std::string_view(node.name()) == "Location") ++folders;
    // The walk stops at the first node where either count exceeds its limit.
    return elements <= kMaxElementDepth && folders <= kMaxFolderDepth;
  };
  auto leave = [&](Node node) {
    --elements;
    if (std::string_view(node.name()) == "Location") --folders;
  };
  Node node = top;
  if (!enter(node)) return false;
  for (;;) {
    if (Node child = node.first_child()) {
      node = child;
      if (!enter(node)) return false;
      continue;
    }
    // Up until a node with a next sibling, leaving each node on the way.
    for (;;) {
      // Reaching top again ends the walk, so top is never left and its siblings are never visited.
      if (node == top) return true;
      leave(node);
      if (Node next = node.next_sibling()) {
        node = next;
        if (!enter(node)) return false;
        break;
      }
      // When there is no next sibling, the walk climbs to the parent; the next pass of the loop
      // leaves that parent and tries its own sibling.
      node = node.parent();
    }
  }
}

// Any exception thrown by the object's LoadFromXml is caught and turned into false.
bool TXmlHandler::LoadObjectFromDocument(TCloneable& object, const pugi::xml_document& document) {
  try {
    Node root = document.document_element();
    if (!root || !IsNestingWithinBounds(root)) return false;
    Node first = root.first_child();
    // A root with no children, or only comments and white space, loads nothing and still returns
    // true, leaving the object unchanged.
    if (!first) return true;
    // The object's element is the first child element, skipping comments
    // and white space a hand-edited file may hold.
    while (first && first.type() != pugi::node_element) first = first.next_sibling();
    if (!first) return true;
    // A root without a Version attribute is read as the current document version.
    object.LoadFromXml(first, ReadAttr(root, "Version", kDocumentVersion));
    return true;
  } catch (...) {
    return false;
  }
}

std::string TXmlHandler::DocumentText(const pugi::xml_document& document) {
  std::ostringstream out;
  // Each nesting level is indented with one tab, and the output is always UTF-8.
  document.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}

// Returns nullopt if the object's SaveToXml throws.
std::optional<std::string> TXmlHandler::SaveObjectToText(const TCloneable& object) {
  try {
    pugi::xml_document document;
    object.SaveToXml(CreateRootElement(document));
    return DocumentText(document);
  } catch (...) {
    return std::nullopt;
  }
}

bool TXmlHandler::LoadObjectFromText(TCloneable& object, std::string_view text) {
  pugi::xml_document document;
  // Default parse options: no document type definitions, no entities beyond
  // the predefined ones, so a network peer cannot make us read files. The
  // encoding is detected (byte order mark or declaration), so any
  // well-formed document is read, not only UTF-8 ones. A text of blanks
  // only (a mask " ", a working directory) is a value of its own and kept.
  if (!document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                            pugi::encoding_auto))
    return false;
  // This overload does not check the root or element name; only the nesting bound inside
  // LoadObjectFromDocument applies.
  return LoadObjectFromDocument(object, document);
}

bool TXmlHandler::LoadObjectFromText(TCloneable& object, std::string_view text, const char* elementName,
                                     std::string* why) {
  // Records the reason when `why` is non-null and returns false, so each check can fail in one
  // statement.
  auto refuse = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) {
    return refuse(std::string("not well-formed XML (") + parsed.description() + " at byte " +
                  std::to_string(parsed.offset) + ")");
  }
  const Node root = document.document_element();
  // For a null root, pugixml's name() is empty, so the message still forms.
  if (!root || std::string_view(root.name()) != kProductName)
    return refuse("not a document of ours (its root is \"" + std::string(root.name()) + "\")");
  // The first child element is found by the same rule LoadObjectFromDocument uses, so the checked
  // name is that of the element that is then loaded.
  const Node element = root.find_child([](Node node) { return node.type() == pugi::node_element; });
  if (!element || std::string_view(element.name()) != elementName) {
    return refuse(std::string("not a \"") + elementName + "\" document (it holds \"" +
                  (element ? element.name() : "") + "\")");
  }
  // LoadObjectFromDocument repeats this check; running it here first lets the caller receive a
  // reason that names the limits.
  if (!IsNestingWithinBounds(root)) {
    return refuse("nested deeper than " + std::to_string(kMaxFolderDepth) + " folders or " +
                  std::to_string(kMaxElementDepth) + " elements");
  }
  if (!LoadObjectFromDocument(object, document)) return refuse("its contents could not be read");
  return true;
}

// errno is set so that a caller reading it sees a cause even though no file call failed. The file
// is written with permissions 0600, owner read and write only.
bool TXmlHandler::SaveJobToFile(const TCloneable& job, const std::string& path) {
  std::optional<std::string> text = SaveObjectToText(job);
  if (!text) {
    errno = EINVAL;
    return false;
  }
  return WriteFileAtomically(path, *text, 0600);
}

bool TXmlHandler::LoadJobFromFile(TCloneable& job, const std::string& path, std::string* why) {
  std::optional<std::string> text = ReadWholeFile(path, kMaxJobFileSize);
  if (!text) {
    // errno is saved before any string is built, since the allocations that follow may change it.
    const int error = errno;
    if (why) {
      *why = error == EFBIG ? "larger than " + std::to_string(kMaxJobFileSize / (1024 * 1024)) + " MiB"
                            : std::string("cannot be read: ") + std::strerror(error);
    }
    return false;
  }
  // A job file holds a "Job"; the element is asked of the object's own
  // class, so that any object saved with SaveJobToFile reads back.
  pugi::xml_document blank;
  // A fresh object of the same class is saved into a scratch document purely to learn the name of
  // its element, which is then required of the file.
  job.Create()->SaveToXml(CreateRootElement(blank));
  const Node element =
      blank.document_element().find_child([](Node node) { return node.type() == pugi::node_element; });
  return LoadObjectFromText(job, *text, element.name(), why);
}

}  // namespace palvero
