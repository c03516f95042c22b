// Placeholder expansion for folder paths, file names and masks of a job.
#include "model/PathVar.h"

#include <fmt/printf.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "model/CommonFunc.h"

namespace palvero {
namespace {

// Expands the bracketed placeholders of a job's paths, names and command lines. Expand and
// ExpandEmbedded find each "<Name>" and hand the name to ResolveVariable, which reads the clock
// once and calls ResolveVariableAt. That looks the name up with FindPathVariable and builds the
// value from the job's name and path, the host and user names, or the date parts, the named
// formats rendered in the user's locale. That locale is created on first use and shared by every
// later call.
constexpr size_t kMaxNameChars = 256;

// At most `count` UTF-8 characters of the text.
std::string FirstChars(std::string text, size_t count) {
  // Counts only UTF-8 lead bytes (not 10xxxxxx continuation bytes) and cuts before the lead byte
  // of character count+1: with count 2, "aéb" (bytes a C3 A9 b) is cut at byte 3, giving "aé".
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == count) {
      text.resize(i);
      break;
    }
  }
  return text;
}

// The user's locale as the environment names it (LC_ALL, LC_TIME, LANG),
// read once; the C locale when the environment names none that exists.
locale_t UserLocale() {
  // A function-local static, so it is built once even with several threads; it is never freed.
  // When even "C" fails it stays null, and callers fall back to the global-locale functions.
  static const locale_t locale = [] {
    if (locale_t l = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr))) return l;
    return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

std::string LocaleItem(nl_item item) {
  locale_t l = UserLocale();
  const char* text = l ? nl_langinfo_l(item, l) : nl_langinfo(item);
  return text ? text : "";
}

std::string FormatTm(const std::string& format, const std::tm& tm) {
  if (format.empty()) return {};
  // strftime returns 0 when the buffer is too small, so the buffer grows 256, 1024, 4096, 16384; a
  // format whose output is empty also yields 0 and ends as an empty string after four tries.
  std::vector<char> buffer(256);
  for (int attempt = 0; attempt < 4; ++attempt) {
    locale_t l = UserLocale();
    size_t n = l ? strftime_l(buffer.data(), buffer.size(), format.c_str(), &tm, l)
                 : std::strftime(buffer.data(), buffer.size(), format.c_str(), &tm);
    if (n > 0) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 4);
  }
  return {};
}

// The long time format with its seconds left out ("%H:%M:%S" -> "%H:%M",
// "%I:%M:%S %p" -> "%I:%M %p").
std::string ShortTimeFormat() {
  std::string format = LocaleItem(T_FMT);
  // %r and %T hide a %S inside them, so they are spelled out first; %r becomes the locale's AM/PM
  // format.
  for (auto [from, to] :
       {std::pair<std::string, std::string>{"%r", LocaleItem(T_FMT_AMPM)}, {"%T", "%H:%M:%S"}}) {
    for (size_t pos; (pos = format.find(from)) != std::string::npos;) format.replace(pos, from.size(), to);
  }
  for (size_t pos; (pos = format.find("%S")) != std::string::npos;) {
    // The character before %S is erased too unless it is '%' or a space: "%H:%M:%S" loses ":%S"
    // from position 5.
    size_t start = pos > 0 && format[pos - 1] != '%' && format[pos - 1] != ' ' ? pos - 1 : pos;
    format.erase(start, pos + 2 - start);
  }
  return format;
}

// With the weekday and the day of the year, which strftime shows.
std::tm ToTmWithDays(const DateTimeParts& parts, TDateTime moment) {
  std::tm tm = ToTm(parts);
  // The helpers count from 1, tm's fields from 0; strftime's day-name conversions read tm_wday.
  tm.tm_wday = DayOfWeek(moment) - 1;
  tm.tm_yday = DayOfTheYear(moment) - 1;
  return tm;
}

// A placeholder's name: letters and digits only.
bool IsPlaceholderName(std::string_view name) {
  // An empty name fails, so "<>" stays literal text in ExpandEmbedded; only ASCII letters and
  // digits pass.
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

std::string ComputerNameText() {
  char buffer[1024] = {};
  // One byte is kept back so that the zeroed buffer still ends in a NUL when the host name is
  // truncated.
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return FirstChars(buffer, kMaxNameChars);
}

std::string UserNameText() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // On any failure, including a buffer too small for the entry, the name comes from the USER
  // environment variable.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
    return FirstChars(found->pw_name, kMaxNameChars);
  }
  const char* user = std::getenv("USER");
  return user ? FirstChars(user, kMaxNameChars) : std::string();
}

TPathParser::TPathParser(std::string jobName, std::string jobPath)
    : jobName_(std::move(jobName)), jobPath_(std::move(jobPath)) {}

// Uses the first '<' and the first '>' of the rest each time; the text is built in `out`, so
// `result` stays empty on failure. With job name "Backup", "x_<JobName>.log" gives "x_Backup.log",
// and "a>b<c" fails because '>' comes first.
bool TPathParser::Expand(std::string_view text, std::string& result) const {
  result.clear();
  std::string out;
  while (true) {
    size_t open = text.find('<');
    size_t close = text.find('>');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
      out.append(text.substr(0, open));
      std::string value;
      if (!ResolveVariable(text.substr(open + 1, close - open - 1), value)) return false;
      out += value;
      text.remove_prefix(close + 1);
      continue;
    }
    if (open != std::string_view::npos || close != std::string_view::npos) return false;
    out.append(text);
    result = std::move(out);
    return true;
  }
}

bool TPathParser::ExpandEmbedded(std::string_view text, std::string& result, std::string& failed) const {
  result.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('<', pos);
    if (open == std::string_view::npos) {
      result.append(text.substr(pos));
      break;
    }
    const size_t close = text.find('>', open + 1);
    // For "sort < in > out" the name " in " fails the test, so "sort <" is copied and the scan
    // resumes after that '<'.
    if (close == std::string_view::npos || !IsPlaceholderName(text.substr(open + 1, close - open - 1))) {
      result.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
      continue;
    }
    result.append(text.substr(pos, open - pos));
    std::string value;
    // On failure `result` keeps the text expanded up to this placeholder.
    if (!ResolveVariable(text.substr(open + 1, close - open - 1), value)) {
      failed = std::string(text.substr(open, close - open + 1));
      return false;
    }
    result += value;
    pos = close + 1;
  }
  return true;
}

bool TPathParser::ResolveVariable(std::string_view name, std::string& value) const {
  return ResolveVariableAt(name, Now(), value);
}

bool FindPathVariable(std::string_view name, TPathVariable& variable) {
  // Linear scan; a name's index is its TPathVariable, so kPathVariables and the enum must keep the
  // same order.
  for (size_t i = 0; i < kPathVariables.size(); ++i) {
    if (SameTextNoCase(name, kPathVariables[i])) {
      variable = static_cast<TPathVariable>(i);
      return true;
    }
  }
  return false;
}

bool TPathParser::ResolveVariableAt(std::string_view name, TDateTime moment, std::string& value) const {
  value.clear();
  // The date is split before the lookup; an unknown name still returns with `value` cleared.
  const DateTimeParts p = DecodeDateTime(moment);
  TPathVariable variable;
  if (!FindPathVariable(name, variable)) return false;
  switch (variable) {
    case pvJobName:
      value = jobName_;
      break;
    case pvJobPath:
      value = jobPath_;
      break;
    case pvComputerName:
      value = ComputerNameText();
      break;
    case pvUserName:
      value = UserNameText();
      break;
    case pvDate:
      // Zero-padded to fixed widths: month 3 and day 5 become "03" and "05"; Time does the same
      // with hour, minute and second.
      value = fmt::sprintf("%04d%02d%02d", p.year, p.month, p.day);
      break;
    case pvTime:
      value = fmt::sprintf("%02d%02d%02d", p.hour, p.minute, p.second);
      break;
    case pvYear:
      value = fmt::sprintf("%04d", p.year);
      break;
    case pvMonth:
      value = fmt::sprintf("%02d", p.month);
      break;
    case pvDay:
      value = fmt::sprintf("%02d", p.day);
      break;
    case pvHour:
      value = fmt::sprintf("%02d", p.hour);
      break;
    case pvMinute:
      value = fmt::sprintf("%02d", p.minute);
      break;
    case pvSecond:
      value = fmt::sprintf("%02d", p.second);
      break;
    case pvDayOfWeek:
      // Unpadded numbers straight from the date helpers.
      value = std::to_string(DayOfWeek(moment));
      break;
    case pvDayOfTheWeek:
      value = std::to_string(DayOfTheWeek(moment));
      break;
    case pvDayOfYear:
      value = std::to_string(DayOfTheYear(moment));
      break;
    case pvShortDate:
      // A locale's date format can put '/' into the text, which would split the value into path
      // parts, so it goes through MakeValidFileName; the bare month and day names below do not.
      value = MakeValidFileName(FormatTm(LocaleItem(D_FMT), ToTmWithDays(p, moment)));
      break;
    case pvLongDate:
      // The C library has no long-date item; the full day and month names of
      // the locale in the common long arrangement stand in for it.
      value = MakeValidFileName(FormatTm("%A, %d %B %Y", ToTmWithDays(p, moment)));
      break;
    case pvShortTime:
      value = MakeValidFileName(FormatTm(ShortTimeFormat(), ToTmWithDays(p, moment)));
      break;
    case pvLongTime:
      value = MakeValidFileName(FormatTm(LocaleItem(T_FMT), ToTmWithDays(p, moment)));
      break;
    case pvShortMonthName:
      value = FormatTm("%b", ToTmWithDays(p, moment));
      break;
    case pvLongMonthName:
      value = FormatTm("%B", ToTmWithDays(p, moment));
      break;
    case pvShortDayName:
      value = FormatTm("%a", ToTmWithDays(p, moment));
      break;
    case pvLongDayName:
      value = FormatTm("%A", ToTmWithDays(p, moment));
      break;
  }
  return true;
}

}  // namespace palvero
