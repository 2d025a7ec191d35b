/*
 * Joins a program and its arguments into one Windows command line and splits such a line back into
 * its elements. Quoting and splitting are two halves of one rule about backslashes and quotes, so
 * a change to one needs the matching change to the other. The program name follows a simpler rule
 * on both sides, without backslash escapes.
 */
#include "launcher/command_line.h"

namespace portable::launcher {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::u16string quote_argument(std::u16string_view argument) {
  // An empty argument must be quoted too, or it would vanish between the blanks. Backslashes alone
  // need no quotes, since they are plain unless a quote follows.
  if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string_view::npos) {
    return std::u16string(argument);
  }
  std::u16string quoted = u"\"";
  // Counts backslashes held back until the next character shows whether they must double: `C:\my
  // dir\` becomes `"C:\my dir\\"`.
  std::size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // Each backslash before a quote doubles, and the quote is escaped.
      quoted.append(backslashes * 2 + 1, u'\\');
    } else {
      quoted.append(backslashes, u'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // Backslashes before the closing quote double so that it stays a quote.
  quoted.append(backslashes * 2, u'\\');
  quoted.push_back(u'"');
  return quoted;
}

std::u16string build_command_line(std::u16string_view program, const std::vector<std::u16string>& arguments) {
  std::u16string line = u"\"";
  // Added without escaping, so the program must not contain a quote.
  line.append(program);
  line.push_back(u'"');
  for (const std::u16string& argument : arguments) {
    line.push_back(u' ');
    line += quote_argument(argument);
  }
  return line;
}

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> elements;
  std::size_t i = 0;

  // The program name: quotes toggle and are dropped; backslashes are plain.
  std::u16string program_name;
  bool in_quotes = false;
  for (; i < line.size() && (in_quotes || !is_blank(line[i])); ++i) {
    if (line[i] == u'"') {
      in_quotes = !in_quotes;
    } else {
      program_name.push_back(line[i]);
    }
  }
  // Pushed even when empty, so the arguments start at index 1 for every line.
  elements.push_back(std::move(program_name));
  while (i < line.size() && is_blank(line[i])) ++i;

  std::u16string current;
  in_quotes = false;
  while (i < line.size()) {
    const char16_t c = line[i];
    if (is_blank(c) && !in_quotes) {
      elements.push_back(std::move(current));
      current.clear();
      while (i < line.size() && is_blank(line[i])) ++i;
      continue;
    }
    if (c == u'\\') {
      std::size_t run = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++run;
        ++i;
      }
      // Three backslashes and a quote give one backslash and a literal quote. After an even run
      // `i` stays on the quote, which the branch below then treats as a delimiter.
      if (i < line.size() && line[i] == u'"') {
        current.append(run / 2, u'\\');
        if (run % 2 == 1) {
          current.push_back(u'"');
          ++i;
        }
      } else {
        current.append(run, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      if (!in_quotes) {
        in_quotes = true;
        ++i;
      } else if (i + 1 < line.size() && line[i + 1] == u'"') {
        // A doubled quote inside quotes is one literal quote, and the quoted part goes on:
        // `"a""b"` gives `a"b`.
        current.push_back(u'"');
        i += 2;
      } else if (i + 1 < line.size()) {
        in_quotes = false;
        ++i;
      } else {
        ++i;  // a closing quote at the very end: the text ends inside quotes
      }
      continue;
    }
    current.push_back(c);
    ++i;
  }
  // `in_quotes` is still set after a final `""`, which keeps that empty argument; trailing blanks
  // add nothing.
  if (!current.empty() || in_quotes) elements.push_back(std::move(current));
  return elements;
}

}  // namespace portable::launcher
