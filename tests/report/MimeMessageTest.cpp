// Address lists as users type them, HTML escaping of log lines, and the
// shape of a rendered message (what a mail reader makes of it is checked
// against a real server in the mail report tests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/CommonFunc.h"
#include "report/MailReport.h"
#include "report/MimeMessage.h"

namespace palvero {
namespace {

TEST(ParseAddressList, AcceptsTheUsualFormsAndRefusesTheRest) {
  struct Case {
    std::string Text;
    std::vector<std::pair<std::string, std::string>> Addresses;  // name, address
    bool Ok = true;
  };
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
    ASSERT_EQ(ParseAddressList(c.Text, parsed, error), c.Ok) << error;
    if (!c.Ok) {
      EXPECT_EQ(error.rfind("Invalid e-mail address: ", 0), 0u) << error;
      EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos);
      continue;
    }
    std::vector<std::pair<std::string, std::string>> got;
    for (const TMailAddress& a : parsed) got.emplace_back(a.Name, a.Address);
    EXPECT_EQ(got, c.Addresses);
  }
}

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

TEST(MimeMessage, RendersOnePartPerAttachmentWithAnUnusedBoundary) {
  TMimeMessage message;
  message.From = {"", "palvero@example.org"};
  message.To = {{"", "ann@example.org"}, {"Bob", "bob@example.org"}};
  message.Subject = "Nightly, OK";
  message.HtmlLines = {"<html>", "line\rwith\nbreaks", "</html>"};
  message.Attachments.push_back({"Night\nly.log.zip", "application/zip", std::string("PK\x03\x04", 4)});
  const std::string raw = message.Render();

  const size_t start = raw.find("boundary=\"");
  ASSERT_NE(start, std::string::npos);
  const std::string boundary = raw.substr(start + 10, raw.find('"', start + 10) - start - 10);
  ASSERT_FALSE(boundary.empty());
  size_t delimiters = 0;
  for (size_t pos = raw.find("\r\n--" + boundary); pos != std::string::npos;
       pos = raw.find("\r\n--" + boundary, pos + 1))
    ++delimiters;
  EXPECT_EQ(delimiters, 3u);  // HTML part, attachment, closing delimiter
  EXPECT_NE(raw.find("\r\n--" + boundary + "--\r\n"), std::string::npos);

  // No line break of the content survives as one: every LF follows a CR
  // and every CR precedes an LF.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\n') {
      EXPECT_TRUE(i > 0 && raw[i - 1] == '\r') << i;
    } else if (raw[i] == '\r') {
      EXPECT_TRUE(i + 1 < raw.size() && raw[i + 1] == '\n') << i;
    }
  }
  EXPECT_NE(raw.find("line with breaks\r\n"), std::string::npos);
  EXPECT_NE(raw.find("filename=\"Night_ly.log.zip\""), std::string::npos);
  EXPECT_NE(raw.find("\r\nTo: ann@example.org,\r\n Bob <bob@example.org>\r\n"), std::string::npos);
  EXPECT_NE(raw.find("\r\nMIME-Version: 1.0\r\n"), std::string::npos);
  EXPECT_NE(raw.find("\r\nUEsDBA==\r\n"), std::string::npos);  // the attachment in base64
}

// Independent base64 decoder for the words below.
std::string Base64Decode(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t value = alphabet.find(c);
    if (value == std::string::npos) continue;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

TEST(EncodeWords, ShortWordsThatKeepCharactersWhole) {
  std::string text = "x";
  for (int i = 0; i < 30; ++i) text += "€";
  text += "日本";
  const std::string encoded = EncodeWords(text);
  std::string decoded;
  size_t words = 0;
  for (size_t pos = 0; pos < encoded.size();) {
    size_t end = encoded.find("\r\n ", pos);
    if (end == std::string::npos) end = encoded.size();
    const std::string word = encoded.substr(pos, end - pos);
    EXPECT_LE(word.size(), 75u) << word;
    ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
    ASSERT_EQ(word.substr(word.size() - 2), "?=") << word;
    const std::string bytes = Base64Decode(word.substr(10, word.size() - 12));
    EXPECT_EQ(ToValidUtf8(bytes), bytes) << "a word splits a character: " << word;
    decoded += bytes;
    ++words;
    pos = end == encoded.size() ? end : end + 3;
  }
  EXPECT_GT(words, 1u);
  EXPECT_EQ(decoded, text);
}

}  // namespace
}  // namespace palvero
