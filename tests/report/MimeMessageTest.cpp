// Address lists as users type them, HTML escaping of log lines, header
// words, and what a mail reader makes of a message sent to a real SMTP
// server: its parts, their bytes and the attachments' names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/CommonFunc.h"
#include "report/MailReport.h"
#include "report/MimeMessage.h"
#include "report/SmtpClient.h"
#include "support/Sandbox.h"
#include "support/SmtpServer.h"

namespace palvero {
namespace {

// The table expects commas and semicolons both to separate addresses, blanks around entries and
// empty entries between separators to be dropped, and an empty text to give an empty list that is
// still accepted.
TEST(ParseAddressList, AcceptsTheUsualFormsAndRefusesTheRest) {
  struct Case {
    std::string Text;
    std::vector<std::pair<std::string, std::string>> Addresses;  // name, address
    // Cases that leave Ok at its default expect success; every refused case sets it to false and
    // leaves Addresses empty.
    bool Ok = true;
  };
  // In the two texts with CR LF, each break is expected to become a space. Without angle brackets
  // the result is refused. With the bracketed address, everything before it becomes one display
  // name, so no second header or SMTP line can be split off.
  const std::vector<Case> cases = {
      {"ann@example.org", {{"", "ann@example.org"}}},
      {" ann@example.org , bob@example.org;carl@example.org ",
       {{"", "ann@example.org"}, {"", "bob@example.org"}, {"", "carl@example.org"}}},
      {"Ann Smith <ann@example.org>", {{"Ann Smith", "ann@example.org"}}},
      {"\"Doe, Jim\" <jim@example.org>, <bob@example.org>",
       {{"Doe, Jim", "jim@example.org"}, {"", "bob@example.org"}}},
      {"\"Say \\\"hi\\\"\" <a@example.org>", {{"Say \"hi\"", "a@example.org"}}},
      {"Jörg Müller <joerg@example.org>", {{"Jörg Müller", "joerg@example.org"}}},
      {"bob@example.org (Bob, Jr.)", {{"Bob, Jr.", "bob@example.org"}}},
      {"ann@example.org,, ;", {{"", "ann@example.org"}}},
      {"", {}},
      {"not an address", {}, false},
      {"ann", {}, false},
      {"ann@", {}, false},
      {"@example.org", {}, false},
      {"a@b@example.org", {}, false},
      {"Ann <ann@example.org", {}, false},
      {"Ann <ann@example.org> trailing", {}, false},
      {"ann@example.org\r\nbob@example.org", {}, false},
      {"ann@example.org\r\nRCPT TO:<eve@example.org>", {{"ann@example.org  RCPT TO:", "eve@example.org"}}},
      {"Ann <ann@exämple.org>", {}, false},
      {"Ann <ann @example.org>", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::vector<TMailAddress> parsed;
    std::string error;
    // ASSERT ends the whole test at the first case whose acceptance differs, since the checks
    // after it would compare nonsense; the parse error is printed with it.
    ASSERT_EQ(ParseAddressList(c.Text, parsed, error), c.Ok) << error;
    if (!c.Ok) {
      // rfind from position 0 can only match at the start, so this checks that the message begins
      // with the prefix.
      EXPECT_EQ(error.rfind("Invalid e-mail address: ", 0), 0u) << error;
      // Some refused texts hold CR or LF themselves; the message must carry none of them, so it
      // stays a single line wherever it is shown.
      EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos);
      continue;
    }
    std::vector<std::pair<std::string, std::string>> got;
    // Names and addresses are compared as pairs, so a name attached to the wrong address fails as
    // well.
    for (const TMailAddress& a : parsed) got.emplace_back(a.Name, a.Address);
    EXPECT_EQ(got, c.Addresses);
  }
}

// Escaping is not idempotent: an existing entity is escaped again. CR, LF and the invalid byte
// 0xFF each become the same three-byte sequence, while tab and valid UTF-8 pass unchanged.
TEST(HtmlEscape, MarkupAndControlCharactersCannotReachTheBody) {
  const std::pair<std::string, std::string> cases[] = {
      {"/data/<b>&\"x'.txt", "/data/&lt;b&gt;&amp;&quot;x&#39;.txt"},
      {"</pre><script>alert(1)</script>", "&lt;/pre&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"already &amp; escaped", "already &amp;amp; escaped"},
      {"line\r\nbreak",
       "line\xEF\xBF\xBD\xEF\xBF\xBD"
       "break"},
      {"tab\tstays", "tab\tstays"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"Übersicht €", "Übersicht €"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(HtmlEscape(text), escaped) << text;
}

class MimeMessageTest : public test::Sandbox {};

TEST_F(MimeMessageTest, ArrivesAsTheHtmlPartAndOnePartPerAttachment) {
  test::SmtpServer server(Path("smtp"));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  // Every byte value, over several base64 lines.
  std::string binary;
  // i % 256 cycles through the values, so each of the 256 byte values appears four times; the 1024
  // bytes make 1368 base64 characters.
  for (int i = 0; i < 1024; ++i) binary += static_cast<char>(i % 256);

  TMimeMessage message;
  message.From = {"", "palvero@example.org"};
  message.To = {{"", "ann@example.org"}, {"Bob", "bob@example.org"}};
  message.Subject = "Nightly, OK";
  message.HtmlLines = {"<html>", "line\rwith\nbreaks", ".", "Übersicht", "</html>"};
  // The name with a line break is expected to reach the reader as Night_ly.log.zip. The second
  // name's non-ASCII letter and space must arrive unchanged.
  message.Attachments.push_back({"Night\nly.log.zip", "application/zip", std::string("PK\x03\x04", 4)});
  message.Attachments.push_back({"Sicherung Büro.log.zip", "application/zip", binary});
  // The envelope goes to ann alone, while the To header names both; the header check below still
  // lists both.
  const TSmtpResult result = SendMail(TSmtpSettings::ForServer("127.0.0.1", server.Port()),
                                      "palvero@example.org", {"ann@example.org"}, message);
  ASSERT_TRUE(result.Sent) << result.Error;

  const auto mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  const test::ReceivedMail& mail = mails[0];
  // An empty defects field means the receiving parser found nothing malformed in the message.
  EXPECT_EQ(mail.Field("defects"), "");
  EXPECT_EQ(mail.Field("content_type"), "multipart/mixed");
  EXPECT_EQ(mail.Field("header.mime-version"), "1.0");
  EXPECT_FALSE(mail.Field("header.date").empty());
  EXPECT_FALSE(mail.Field("header.message-id").empty());
  // Each To entry comes back as name, tab, address; an address without a name gives an empty name
  // before the tab.
  EXPECT_EQ(mail.Lines("to"), (std::vector<std::string>{"\tann@example.org", "Bob\tbob@example.org"}));

  // A line break inside a line becomes a blank; a lone dot stays a line of
  // the text rather than ending the transfer.
  EXPECT_EQ(mail.Field("part0.type"), "text/html");
  EXPECT_EQ(mail.Field("part0.charset"), "utf-8");
  EXPECT_EQ(mail.Field("part0.filename"), "");
  // Every HtmlLines entry ends in CRLF, the last one included.
  EXPECT_EQ(mail.Field("part0.body"), "<html>\r\nline with breaks\r\n.\r\nÜbersicht\r\n</html>\r\n");

  struct Attachment {
    std::string FileName;  // as a mail reader shows it
    std::string Data;
  };
  const Attachment attachments[] = {
      {"Night_ly.log.zip", std::string("PK\x03\x04", 4)},
      {"Sicherung Büro.log.zip", binary},
  };
  // The attachments are parts 1 and 2 in the order they were added, after the HTML part 0. The
  // body field holds the decoded bytes.
  for (size_t i = 0; i < std::size(attachments); ++i) {
    const std::string part = "part" + std::to_string(i + 1);
    SCOPED_TRACE(part);
    EXPECT_EQ(mail.Field(part + ".type"), "application/zip");
    EXPECT_EQ(mail.Field(part + ".encoding"), "base64");
    EXPECT_EQ(mail.Field(part + ".filename"), attachments[i].FileName);
    EXPECT_EQ(mail.Field(part + ".body"), attachments[i].Data);
  }
  // There is no part beyond the two attachments.
  EXPECT_FALSE(mail.Has("part3.type"));
}

// Independent base64 decoder for the words below.
std::string Base64Decode(const std::string& text) {
  // Example: "TWE=" gives T=19, then W=22, so bits is 1238 and count is 12. One byte
  // (1238>>4)&0xFF=77, 'M', comes out and count is 4. Then E=4 gives bits 79236 and count 10, and
  // one byte (79236>>2)&0xFF=0x61, 'a', comes out; '=' is skipped. The result is "Ma".
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t value = alphabet.find(c);
    // '=' padding and any other character outside the alphabet are skipped.
    if (value == std::string::npos) continue;
    // bits may shift past 32 bits. Only its low count bits are still unread, so losing the high
    // ones loses nothing.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // Fewer than 8 leftover bits at the end carry no byte and are dropped.
  return out;
}

TEST(EncodeWords, ShortWordsThatKeepCharactersWhole) {
  std::string text = "x";
  // The text is x, then 30 three-byte € and two three-byte CJK characters, 97 bytes in all. The
  // leading x shifts every € off a multiple of three, so a cut made at a fixed byte count would
  // land inside one.
  for (int i = 0; i < 30; ++i) text += "€";
  text += "日本";
  const std::string encoded = EncodeWords(text);
  std::string decoded;
  size_t words = 0;
  for (size_t pos = 0; pos < encoded.size();) {
    size_t end = encoded.find("\r\n ", pos);
    if (end == std::string::npos) end = encoded.size();
    const std::string word = encoded.substr(pos, end - pos);
    // Of 75 characters, the prefix takes 10 and the suffix 2, leaving 63. Base64 comes in groups
    // of four, so a word carries at most 60 characters, or 45 bytes. 97 bytes therefore need at
    // least three words.
    EXPECT_LE(word.size(), 75u) << word;
    ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
    ASSERT_EQ(word.substr(word.size() - 2), "?=") << word;
    // Characters from 10 up to size-2 are the base64 text between "=?UTF-8?B?" and "?=".
    const std::string bytes = Base64Decode(word.substr(10, word.size() - 12));
    // A word that ended inside a character would decode to bytes that ToValidUtf8 changes, so
    // equality shows that each word holds whole characters.
    EXPECT_EQ(ToValidUtf8(bytes), bytes) << "a word splits a character: " << word;
    decoded += bytes;
    ++words;
    // Words are separated by CRLF plus a space, so the next word starts three characters past end.
    pos = end == encoded.size() ? end : end + 3;
  }
  EXPECT_GT(words, 1u);
  EXPECT_EQ(decoded, text);
}

}  // namespace
}  // namespace palvero
