// Typed reading and writing of the model's XML: attributes, element text and
// child elements with defaults, and the document-level load and save of a
// model object as a job file or an in-memory text. Readers are lenient:
// absent values keep their defaults, unconvertible ones read as 0, false or
// the first enumerator. Every operation uses a document of its own, so no
// lock is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "model/Cloneable.h"
#include "model/DateTime.h"

namespace palvero {

inline constexpr const char* kDocumentVersion = "3.0";

// Deepest nesting of folders a job tree may have, on disk and in a document.
// Trees are loaded, copied and written recursively: a bound keeps a crafted
// document or directory from overflowing the stack.
inline constexpr int kMaxFolderDepth = 64;
// Deepest nesting of elements a document may have: the folders plus room
// for the elements of a job inside the deepest one.
inline constexpr int kMaxElementDepth = kMaxFolderDepth + 32;
// Largest job file read. A job takes a few kilobytes; a far larger file is
// not one, and is not read whole into memory.
inline constexpr std::size_t kMaxJobFileSize = 16 * 1024 * 1024;

class TXmlHandler {
 public:
  using Node = pugi::xml_node;

  // Value formats shared by attributes, element text and child text.
  static std::string IntToText(long long value);
  static int TextToIntValue(std::string_view text);          // 0 when unconvertible
  static long long TextToInt64Value(std::string_view text);  // 0 when unconvertible
  static bool TextToBoolValue(std::string_view text);        // false when unconvertible

  // Attribute writers.
  static void WriteAttr(Node element, const char* name, std::string_view value);
  static void WriteIntAttr(Node element, const char* name, int value);
  static void WriteInt64Attr(Node element, const char* name, long long value);
  static void WriteBoolAttr(Node element, const char* name, bool value);
  static void WriteDateTimeAttr(Node element, const char* name, TDateTime value);
  static void WriteEnumAttr(Node element, const char* name, int ordinal, int table);
  static void WriteEnabledAttr(Node element, bool value);

  // Attribute readers.
  static std::string ReadAttr(Node element, const char* name, std::string_view defaultValue);
  static int ReadIntAttr(Node element, const char* name, int defaultValue);
  static long long ReadInt64Attr(Node element, const char* name, long long defaultValue);
  static bool ReadBoolAttr(Node element, const char* name, bool defaultValue);
  static TDateTime ReadDateTimeAttr(Node element, const char* name, TDateTime defaultValue);
  static int ReadEnumAttr(Node element, const char* name, int defaultOrdinal, int table);
  static bool ReadEnabledAttr(Node element, bool defaultValue);

  // The element's own text; an element that is not exactly one text node is
  // absent (so an empty element reads as the default).
  static std::string ReadText(Node element, std::string_view defaultValue);
  static int ReadIntText(Node element, int defaultValue);
  static TDateTime ReadDateTimeText(Node element, TDateTime defaultValue);
  static int ReadEnumText(Node element, int table, int defaultOrdinal);

  // Child writers: each appends a new child after the existing ones.
  static Node AddChild(Node parent, const char* name);
  static Node AddTextChild(Node parent, const char* name, std::string_view value);
  static Node AddIntChild(Node parent, const char* name, int value);
  static Node AddInt64Child(Node parent, const char* name, long long value);
  static Node AddBoolChild(Node parent, const char* name, bool value);
  static Node AddDateTimeChild(Node parent, const char* name, TDateTime value);
  static Node AddDateChild(Node parent, const char* name, TDateTime value);
  static Node AddEnumChild(Node parent, const char* name, int ordinal, int table);
  static Node AddEnumNamedChild(Node parent, int table, int ordinal);
  static Node AddEnabledChild(Node parent, const char* name, bool value);

  // Child readers: the first child element of the name.
  static std::string ReadChildText(Node parent, const char* name, std::string_view defaultValue);
  static int ReadChildInt(Node parent, const char* name, int defaultValue);
  static long long ReadChildInt64(Node parent, const char* name, long long defaultValue);
  static bool ReadChildBool(Node parent, const char* name, bool defaultValue);
  static int ReadChildEnum(Node parent, const char* name, int defaultOrdinal, int table);
  static TDateTime ReadChildDateTime(Node parent, const char* name, TDateTime defaultValue);
  static TDateTime ReadChildDate(Node parent, const char* name, TDateTime defaultValue);

  // Child lookup.
  static Node FindChild(Node parent, const char* name);
  static Node FindEnumChild(Node parent, int table, int ordinal);
  static bool HasChild(Node parent, const char* name);
  static bool HasEnumChild(Node parent, int table, int ordinal);

  // Document level. A document has the declaration with encoding UTF-8 and
  // the root "Palvero" with "Version" "3.0"; one element per line, one tab
  // per level.
  static Node CreateRootElement(pugi::xml_document& document);
  // Loads the first element below the root. A document nested deeper than
  // kMaxFolderDepth folders or kMaxElementDepth elements is refused unread.
  static bool LoadObjectFromDocument(TCloneable& object, const pugi::xml_document& document);
  // Whether no element below `top` lies deeper than the bounds above; walks
  // the document without recursion.
  static bool IsNestingWithinBounds(pugi::xml_node top);
  static std::string DocumentText(const pugi::xml_document& document);
  // The object's document as text; nullopt when writing failed.
  static std::optional<std::string> SaveObjectToText(const TCloneable& object);
  static bool LoadObjectFromText(TCloneable& object, std::string_view text);
  // The same for a document of ours ("Palvero" root) whose object element is
  // `elementName`; anything else is refused, with the reason in `why` when
  // given.
  static bool LoadObjectFromText(TCloneable& object, std::string_view text, const char* elementName,
                                 std::string* why);
  // Writes atomically (temporary file, then rename) so a crash never leaves
  // a truncated file; false (errno telling why) when the file could not be
  // written. Job files are private to the server's user: they name folders,
  // programs to run and mail settings.
  static bool SaveJobToFile(const TCloneable& job, const std::string& path);
  // Reads a job file of at most kMaxJobFileSize bytes holding a "Job"
  // document; false with the reason in `why` (when given) otherwise.
  static bool LoadJobFromFile(TCloneable& job, const std::string& path, std::string* why = nullptr);
};

}  // namespace palvero
