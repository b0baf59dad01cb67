#include "repair/header_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "mail/ascii_text.h"
#include "mail/mail_date.h"

namespace tabrix_cli {
namespace {

// Names seen in the headers of stored mail, the most common first: on a tie
// the earlier one wins.
constexpr const char* kNames[] = {"Received",
                                  "Return-Path",
                                  "Content-Type",
                                  "Content-Transfer-Encoding",
                                  "Content-Disposition",
                                  "Message-ID",
                                  "MIME-Version",
                                  "Subject",
                                  "From",
                                  "Date",
                                  "To",
                                  "Cc",
                                  "Bcc",
                                  "Reply-To",
                                  "Sender",
                                  "X-Mailer",
                                  "X-Priority",
                                  "X-MSMail-Priority",
                                  "X-MimeOLE",
                                  "X-MIMEOLE",
                                  "Content-Description",
                                  "Content-ID",
                                  "Content-Location",
                                  "Content-Class",
                                  "Content-Language",
                                  "Content-Length",
                                  "Content-Base",
                                  "In-Reply-To",
                                  "References",
                                  "Errors-To",
                                  "X-From_",
                                  "Envelope-To",
                                  "Envelope-From",
                                  "Delivered-To",
                                  "X-Original-To",
                                  "X-Originating-IP",
                                  "X-Originating-Email",
                                  "Thread-Topic",
                                  "Thread-Index",
                                  "Importance",
                                  "Priority",
                                  "Organization",
                                  "Organisation",
                                  "User-Agent",
                                  "X-Newsreader",
                                  "Newsgroups",
                                  "Path",
                                  "Xref",
                                  "Lines",
                                  "NNTP-Posting-Host",
                                  "NNTP-Posting-Date",
                                  "X-Trace",
                                  "X-Complaints-To",
                                  "Followup-To",
                                  "List-Id",
                                  "List-Unsubscribe",
                                  "List-Post",
                                  "List-Help",
                                  "List-Subscribe",
                                  "List-Archive",
                                  "Precedence",
                                  "X-Spam-Status",
                                  "X-Spam-Level",
                                  "X-Spam-Flag",
                                  "X-Virus-Scanned",
                                  "X-Sender",
                                  "X-UIDL",
                                  "Status",
                                  "X-Status",
                                  "X-Keywords",
                                  "Disposition-Notification-To",
                                  "Return-Receipt-To",
                                  "X-Accept-Language",
                                  "Mail-From",
                                  "Mail-Followup-To",
                                  "Resent-From",
                                  "Resent-To",
                                  "Resent-Date",
                                  "Resent-Message-ID",
                                  "Comments",
                                  "Keywords",
                                  "Encoding",
                                  "X-Face",
                                  "Authentication-Results",
                                  "DKIM-Signature",
                                  "Autocrypt"};

struct Vocabulary {
  const char* field;  // lower case; "" for any field
  std::size_t agreeing;
  std::vector<const char*> words;
};

const std::vector<Vocabulary>& Vocabularies() {
  static const std::vector<Vocabulary> kVocabularies = {
      {"content-transfer-encoding", 2, {"base64", "quoted-printable", "7bit", "8bit", "binary"}},
      {"content-type",
       3,
       {"multipart/mixed",
        "multipart/alternative",
        "multipart/related",
        "multipart/signed",
        "multipart/report",
        "multipart/digest",
        "text/plain",
        "text/html",
        "text/enriched",
        "message/rfc822",
        "message/delivery-status",
        "application/octet-stream",
        "application/pdf",
        "application/msword",
        "application/zip",
        "image/jpeg",
        "image/gif",
        "image/png",
        "boundary=",
        "charset=",
        "name=",
        "format=flowed",
        "reply-type=original",
        "type=",
        "us-ascii",
        "iso-8859-1",
        "iso-8859-2",
        "iso-8859-15",
        "utf-8",
        "windows-1250",
        "windows-1252",
        "koi8-r",
        "iso-2022-jp",
        "shift_jis",
        "big5",
        "gb2312"}},
      {"content-disposition", 3, {"attachment", "inline", "filename=", "size="}},
      {"mime-version", 2, {"1.0"}},
      // Any field: the openings of encoded words.
      {"",
       4,
       {"=?utf-8?q?", "=?utf-8?b?", "=?iso-8859-1?q?", "=?iso-8859-1?b?", "=?iso-8859-2?q?",
        "=?iso-8859-2?b?", "=?iso-8859-15?q?", "=?windows-1250?q?", "=?windows-1251?b?",
        "=?windows-1252?q?", "=?windows-1252?b?", "=?koi8-r?b?", "=?koi8-r?q?", "=?iso-2022-jp?b?",
        "=?shift_jis?b?", "=?big5?b?", "=?gb2312?b?", "=?us-ascii?q?"}},
  };
  return kVocabularies;
}

// The fit of template `name` + ":" to the line, or nullopt when a surviving
// letter disagrees or the template does not reach the run.
std::optional<NameFit> Fit(const std::string& name, std::string_view before, std::size_t lost,
                           std::string_view after) {
  const std::string full = name + ":";
  if (before.size() >= full.size()) return std::nullopt;  // the run lies past the colon
  NameFit fit;
  fit.text.assign(lost, '?');
  for (std::size_t i = 0; i < full.size(); ++i) {
    if (i < before.size()) {
      if (AsciiLower(before[i]) != AsciiLower(full[i])) return std::nullopt;
      ++fit.agreeing;
    } else if (i < before.size() + lost) {
      fit.text[i - before.size()] = full[i];
    } else {
      const std::size_t k = i - before.size() - lost;
      if (k >= after.size() || AsciiLower(after[k]) != AsciiLower(full[i])) return std::nullopt;
      ++fit.agreeing;
    }
  }
  // A colon placed by the fit needs a value after it; the blank usually
  // follows, and one that survived there speaks for the fit.
  const std::size_t colon = full.size() - 1;
  if (colon >= before.size() && colon + 1 < before.size() + lost) {
    fit.text[colon + 1 - before.size()] = ' ';
  } else if (colon >= before.size() && colon + 1 == before.size() + lost && !after.empty() &&
             (after.front() == ' ' || after.front() == '\t')) {
    ++fit.agreeing;
  }
  return fit;
}

}  // namespace

bool IsNameCharacter(char c) { return c > ' ' && c < 0x7F && c != ':'; }

std::optional<NameFit> FitKnownName(std::string_view before, std::size_t lost,
                                    std::string_view after) {
  // No name reaches a run that far into its line: a long line is not read.
  static const std::size_t kLongest = [] {
    std::size_t longest = 0;
    for (const char* name : kNames) longest = std::max(longest, std::string_view(name).size());
    return longest;
  }();
  if (before.size() > kLongest) return std::nullopt;
  for (char c : before) {
    if (!IsNameCharacter(c)) return std::nullopt;
  }
  std::optional<NameFit> best;
  std::size_t ties = 0;
  for (const char* name : kNames) {
    std::optional<NameFit> fit = Fit(name, before, lost, after);
    if (!fit || fit->agreeing < 2) continue;
    if (!best || fit->agreeing > best->agreeing) {
      best = fit;
      ties = 1;
    } else if (fit->agreeing == best->agreeing) {
      ++ties;
    }
  }
  // Two agreeing letters are enough only when no other name fits as well.
  if (best && best->agreeing < 3 && ties > 1) return std::nullopt;
  return best;
}

namespace {
std::optional<NameFit> FitVocabulary(const Vocabulary& vocabulary, std::string_view before,
                                     const LineBeforeFacts& facts, std::size_t lost,
                                     std::string_view after);

// The vocabulary of a field (lower case), or of any field for "".
const Vocabulary* VocabularyOf(std::string_view field) {
  const Vocabulary* vocabulary = nullptr;
  for (const Vocabulary& v : Vocabularies()) {
    if (EqualsAsciiCaseless(field, v.field)) vocabulary = &v;
  }
  return vocabulary;
}
}  // namespace

LineBeforeFacts FactsOf(std::string_view before) {
  LineBeforeFacts facts;
  facts.in_quotes = std::count(before.begin(), before.end(), '"') % 2 == 1;
  const std::size_t last = before.find_last_not_of(' ');
  facts.after_semicolon = last != std::string_view::npos && before[last] == ';';
  return facts;
}

std::optional<NameFit> FitKnownWord(std::string_view field, std::string_view before,
                                    const LineBeforeFacts& facts, std::size_t lost,
                                    std::string_view after) {
  if (const Vocabulary* own = VocabularyOf(field); own != nullptr && *own->field != '\0') {
    if (std::optional<NameFit> best = FitVocabulary(*own, before, facts, lost, after)) return best;
  }
  return FitVocabulary(*VocabularyOf(""), before, facts, lost, after);
}

namespace {

std::optional<NameFit> FitVocabulary(const Vocabulary& vocabulary_of_field,
                                     std::string_view before, const LineBeforeFacts& facts,
                                     std::size_t lost, std::string_view after) {
  const Vocabulary* vocabulary = &vocabulary_of_field;
  const auto word_character = [](int c) {
    return c >= 0 && (std::isalnum(c) || c == '-' || c == '/' || c == '_' || c == '.');
  };
  const long n = static_cast<long>(lost);
  // The byte at offset `at` from the run's first byte; -1 inside the run or
  // out of reach.
  const auto known = [&](long at) -> int {
    if (at >= 0 && at < n) return -1;
    if (at < 0) {
      const std::size_t back = static_cast<std::size_t>(-at);
      return back <= before.size() ? static_cast<unsigned char>(before[before.size() - back]) : -1;
    }
    const std::size_t k = static_cast<std::size_t>(at - n);
    return k < after.size() ? static_cast<unsigned char>(after[k]) : -1;
  };
  std::optional<NameFit> best;
  std::size_t ties = 0;
  const bool in_quotes = facts.in_quotes;
  for (const char* word_text : vocabulary->words) {
    const std::string_view word = word_text;
    // A parameter's name or an encoded word's opening runs on into what
    // follows it.
    const bool parameter = word.back() == '=' || word.back() == '?';
    const long size = static_cast<long>(word.size());
    // word[0] lies at offset `start` from the run's first byte; a parameter
    // may start right after the run, which then held its fold.
    for (long start = 1 - size; start < n + (parameter ? 1 : 0); ++start) {
      NameFit fit;
      fit.text.assign(lost, '?');
      bool fits = true;
      std::size_t upper = 0, lower = 0;
      for (long j = 0; j < size && fits; ++j) {
        const long at = start + j;
        if (at >= 0 && at < n) {
          fit.text[static_cast<std::size_t>(at)] = word[static_cast<std::size_t>(j)];
          continue;
        }
        const int c = known(at);
        fits = c >= 0 &&
               AsciiLower(static_cast<char>(c)) == AsciiLower(word[static_cast<std::size_t>(j)]);
        fit.agreeing += fits;
        if (fits && std::isupper(c)) ++upper;
        if (fits && std::islower(c)) ++lower;
      }
      if (!fits || fit.agreeing < 2) continue;
      // The letters written take the case of those that survived.
      if (upper > lower) {
        for (long j = 0; j < size; ++j) {
          const long at = start + j;
          if (at >= 0 && at < n) {
            char& ch = fit.text[static_cast<std::size_t>(at)];
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          }
        }
      }
      // A parameter's '=' placed in the run while the one after it shows
      // another form ("name*2*=" of a parameter split in parts).
      if (parameter && start + size - 1 < n && !after.empty() &&
          (after.front() == '*' || after.front() == '=')) {
        continue;
      }
      if (word_character(known(start - 1)) || (!parameter && word_character(known(start + size)))) {
        continue;
      }
      // What goes in front of the word inside the run.
      if (start > 0) {
        const std::size_t room = static_cast<std::size_t>(start);
        std::string lead(room, ' ');
        const bool after_semicolon = facts.after_semicolon;
        const bool encoded_word = word.back() == '?';
        if (encoded_word) {
          // An encoded word follows a blank.
        } else if (parameter && after_semicolon && room >= 3) {
          lead = std::string(room - 3, ' ') + "\r\n\t";
        } else if (parameter && !after_semicolon && room >= 4) {
          lead = std::string(room - 4, ' ') + ";\r\n\t";
        } else if (parameter && !after_semicolon && room >= 2) {
          lead = "; " + std::string(room - 2, ' ');
        }
        fit.text.replace(0, room, lead);
      }
      // A quoted value's closing quote, if the run held it.
      const long end = start + size;
      if (in_quotes && end >= 0 && end < n) fit.text[static_cast<std::size_t>(end)] = '"';
      if (!best || fit.agreeing > best->agreeing) {
        best = fit;
        ties = 1;
      } else if (fit.agreeing == best->agreeing && fit.text != best->text) {
        ++ties;
      }
    }
  }
  // Fewer letters than the field asks for are enough when no other word
  // fits as well.
  if (best && best->agreeing < vocabulary->agreeing && ties > 1) return std::nullopt;
  return best;
}

}  // namespace

const std::vector<std::pair<std::size_t, std::size_t>>& DashLines::lines(std::uint64_t* steps) {
  if (found_) return lines_;
  found_ = true;
  *steps += bytes_.size();
  for (const char* nl = static_cast<const char*>(std::memchr(bytes_.data(), '\n', bytes_.size()));
       nl != nullptr;) {
    const std::size_t start = static_cast<std::size_t>(nl - bytes_.data()) + 1;
    const void* next = std::memchr(bytes_.data() + start, '\n', bytes_.size() - start);
    const std::size_t end =
        next == nullptr ? bytes_.size() : static_cast<std::size_t>(static_cast<const char*>(next) - bytes_.data());
    if (bytes_.compare(start, 2, "--") == 0) lines_.emplace_back(start, end);
    nl = static_cast<const char*>(next);
  }
  return lines_;
}

namespace {

// The boundary value's lost bytes from the first line of `body` (from
// `start` to `end`) that starts with "--" + known: the part after the run
// names the line when a closing quote survived; without one the run held
// the quote too.
std::optional<std::string> FitBoundaryLine(const ParameterLine& line, std::string_view known,
                                           std::size_t lost, std::string_view body,
                                           std::size_t start, std::size_t end,
                                           std::uint64_t* steps) {
  const std::string_view known_after = line.quote == std::string_view::npos
                                           ? std::string_view()
                                           : line.after.substr(0, line.quote);
  std::string_view text = body.substr(start, end - start);
  const std::size_t prefix = 2 + known.size();
  *steps += 1;
  if (text.size() < prefix || text.compare(0, 2, "--") != 0) return std::nullopt;
  *steps += known.size();
  if (text.compare(2, known.size(), known) != 0) return std::nullopt;
  if (line.quote != std::string_view::npos) {
    if (text.size() >= prefix + lost + known_after.size()) {
      *steps += known_after.size();
      if (text.substr(prefix + lost, known_after.size()) == known_after) {
        return std::string(text.substr(prefix, lost));
      }
    }
    return std::nullopt;
  }
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  std::string_view rest = text.substr(prefix);
  if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "--") rest.remove_suffix(2);
  if (rest.size() + 1 > lost) return std::nullopt;
  std::string fill = std::string(rest) + "\"";
  fill.resize(lost, ' ');
  return fill;
}

// The fit once `known` (the value's bytes before the run) is known.
std::optional<std::string> FitBoundaryValue(const ParameterLine& line, std::string_view known,
                                            std::size_t lost, std::string_view body,
                                            DashLines* dashes, std::uint64_t* steps) {
  // The body's first line is what follows the run on its own line.
  const std::size_t first_end =
      line.after.size() + (line.after.size() < body.size() && body[line.after.size()] == '\r');
  if (std::optional<std::string> fit =
          FitBoundaryLine(line, known, lost, body, 0, first_end, steps)) {
    return fit;
  }
  // Every other line starts after a line break, and only those that start
  // with "--" can be the one.
  const std::size_t base = static_cast<std::size_t>(body.data() - dashes->bytes().data());
  const auto& lines = dashes->lines(steps);
  const auto first = std::lower_bound(lines.begin(), lines.end(),
                                      std::make_pair(base + 1, std::size_t{0}));
  for (auto it = first; it != lines.end(); ++it) {
    const std::size_t end = std::min(it->second, base + body.size());
    if (it->first > end) break;
    if (std::optional<std::string> fit =
            FitBoundaryLine(line, known, lost, body, it->first - base, end - base, steps)) {
      return fit;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FitBoundaryParameter(const ParameterLine& line, std::size_t lost,
                                                std::string_view body, DashLines* dashes,
                                                std::uint64_t* steps) {
  // The run may hold the end of the parameter's name, its '=' and the
  // opening quote.
  constexpr std::string_view parameter = "boundary=\"";
  const std::string_view before = line.before;
  for (std::size_t taken = 1; taken < parameter.size() && taken < lost; ++taken) {
    const std::string_view name = parameter.substr(0, parameter.size() - taken);
    if (before.size() >= name.size() &&
        EqualsAsciiCaseless(before.substr(before.size() - name.size()), name)) {
      // With the opening the run held, the value starts right at the run's
      // remaining bytes.
      const std::string opening(parameter.substr(parameter.size() - taken));
      std::optional<std::string> rest =
          FitBoundaryValue(line, "", lost - taken, body, dashes, steps);
      if (rest) return opening + *rest;
      return std::nullopt;
    }
  }
  if (line.open == std::string_view::npos || line.closed) return std::nullopt;
  return FitBoundaryValue(line, before.substr(line.open + parameter.size()), lost, body, dashes,
                          steps);
}

std::string FourLetterNameFor(std::string_view value) {
  if (ParseMailDate(value)) return "Date";
  if (value.find('@') != std::string_view::npos) return "From";
  return "X-Lost";
}

}  // namespace tabrix_cli
