#include "data_validator/script_source.hpp"

#include <cstddef>
#include <functional>
#include <vector>

namespace velk {
namespace {

enum class TokenKind { Name, Keyword, Symbol, Literal };

struct Token {
  TokenKind kind;
  std::string_view text;
  std::size_t begin;  ///< byte offset in the script
  std::size_t end;
  int line;
};

constexpr std::string_view kKeywords[] = {"and",   "break", "do",  "else", "elseif", "end",
                                          "false", "for",   "function", "goto", "if", "in",
                                          "local", "nil",   "not", "or",   "repeat", "return",
                                          "then",  "true",  "until", "while"};

bool is_keyword(std::string_view word) {
  for (std::string_view keyword : kKeywords)
    if (word == keyword) return true;
  return false;
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_newline(char c) { return c == '\n' || c == '\r'; }

/// Splits a script into Lua tokens the way the engine's lexer does, as far
/// as names, keywords, symbols and line numbers go (literals are skipped
/// whole). Gives up (false) on anything it does not read exactly as Lua
/// does; the caller then leaves the script alone.
class Lexer {
 public:
  explicit Lexer(std::string_view source) : s_(source) {}

  bool run(std::vector<Token>& tokens) {
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (is_newline(c)) {
        newline();
      } else if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
        ++at_;
      } else if (c == '-' && peek(1) == '-') {
        if (!comment()) return false;
      } else if (is_name_start(c)) {
        const std::size_t begin = at_;
        while (at_ < s_.size() && is_name_char(s_[at_])) ++at_;
        const std::string_view word = s_.substr(begin, at_ - begin);
        tokens.push_back({is_keyword(word) ? TokenKind::Keyword : TokenKind::Name, word, begin, at_, line_});
      } else if (is_digit(c) || (c == '.' && is_digit(peek(1)))) {
        literal(tokens, [this] { number(); return true; });
      } else if (c == '"' || c == '\'') {
        if (!literal(tokens, [this] { return short_string(); })) return false;
      } else if (c == '[' && (peek(1) == '[' || peek(1) == '=')) {
        const std::size_t mark = at_;
        if (long_bracket_level(mark) < 0) {
          symbol(tokens, 1);  // a lone "[" followed by "="
        } else if (!literal(tokens, [this] { return long_bracket(); })) {
          return false;
        }
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        return false;  // not valid outside literals
      } else {
        symbol(tokens, symbol_size());
      }
    }
    return true;
  }

 private:
  char peek(std::size_t ahead) const { return at_ + ahead < s_.size() ? s_[at_ + ahead] : '\0'; }

  // "\n", "\r", "\n\r" and "\r\n" are one line break each, as in Lua.
  void newline() {
    const char first = s_[at_++];
    if (at_ < s_.size() && is_newline(s_[at_]) && s_[at_] != first) ++at_;
    ++line_;
  }

  template <class Read>
  bool literal(std::vector<Token>& tokens, Read read) {
    const std::size_t begin = at_;
    const int line = line_;
    if (!read()) return false;
    tokens.push_back({TokenKind::Literal, s_.substr(begin, at_ - begin), begin, at_, line});
    return true;
  }

  void symbol(std::vector<Token>& tokens, std::size_t size) {
    tokens.push_back({TokenKind::Symbol, s_.substr(at_, size), at_, at_ + size, line_});
    at_ += size;
  }

  std::size_t symbol_size() const {
    if (s_.substr(at_, 3) == "...") return 3;
    static constexpr std::string_view kPairs[] = {"..", "==", "~=", "<=", ">=", "//", "::", "<<", ">>"};
    for (std::string_view pair : kPairs)
      if (s_.substr(at_, 2) == pair) return 2;
    return 1;
  }

  // Lua reads a numeral as far as hex digits, dots and exponent signs go.
  void number() {
    const bool hex = s_[at_] == '0' && (peek(1) == 'x' || peek(1) == 'X');
    if (hex) at_ += 2;
    for (;;) {
      const char c = at_ < s_.size() ? s_[at_] : '\0';
      const bool exponent = hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E');
      if (exponent) {
        ++at_;
        if (peek(0) == '+' || peek(0) == '-') ++at_;
      } else if (is_name_char(c) || c == '.') {
        ++at_;  // letters beyond hex digits make Lua fail, which the caller sees first
      } else {
        return;
      }
    }
  }

  bool short_string() {
    const char quote = s_[at_++];
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (c == quote) {
        ++at_;
        return true;
      }
      if (is_newline(c)) return false;
      if (c != '\\') {
        ++at_;
        continue;
      }
      ++at_;
      if (at_ >= s_.size()) return false;
      if (is_newline(s_[at_])) {
        newline();
      } else if (s_[at_] == 'z') {
        ++at_;
        while (at_ < s_.size() && (is_newline(s_[at_]) || s_[at_] == ' ' || s_[at_] == '\t' ||
                                   s_[at_] == '\v' || s_[at_] == '\f')) {
          if (is_newline(s_[at_])) newline();
          else ++at_;
        }
      } else {
        ++at_;  // the rest of any escape is digits, letters or braces
      }
    }
    return false;
  }

  // The level of a long bracket "[==[" opening at `from`, or -1.
  int long_bracket_level(std::size_t from) const {
    std::size_t i = from + 1;
    int level = 0;
    while (i < s_.size() && s_[i] == '=') ++i, ++level;
    return i < s_.size() && s_[i] == '[' ? level : -1;
  }

  bool long_bracket() {
    const int level = long_bracket_level(at_);
    at_ += static_cast<std::size_t>(level) + 2;
    while (at_ < s_.size()) {
      if (is_newline(s_[at_])) {
        newline();
        continue;
      }
      if (s_[at_] == ']') {
        std::size_t i = at_ + 1;
        int closing = 0;
        while (i < s_.size() && s_[i] == '=') ++i, ++closing;
        if (closing == level && i < s_.size() && s_[i] == ']') {
          at_ = i + 1;
          return true;
        }
      }
      ++at_;
    }
    return false;
  }

  bool comment() {
    at_ += 2;
    if (peek(0) == '[' && long_bracket_level(at_) >= 0) return long_bracket();
    while (at_ < s_.size() && !is_newline(s_[at_])) ++at_;
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
  int line_ = 1;
};

bool is(const Token& token, TokenKind kind, std::string_view text) {
  return token.kind == kind && token.text == text;
}

/// Whether the idiom starts at tokens[i] (a "pcall" name), all on one line.
bool idiom_at(const std::vector<Token>& tokens, std::size_t i) {
  if (i + 9 > tokens.size()) return false;
  const Token* t = &tokens[i];
  const bool shape = is(t[0], TokenKind::Name, "pcall") && is(t[1], TokenKind::Symbol, "(") &&
                     is(t[2], TokenKind::Keyword, "function") && is(t[3], TokenKind::Symbol, "(") &&
                     is(t[4], TokenKind::Symbol, ")") && is(t[5], TokenKind::Keyword, "return") &&
                     t[6].kind == TokenKind::Name && is(t[7], TokenKind::Keyword, "end") &&
                     is(t[8], TokenKind::Symbol, ")");
  if (!shape || t[8].line != t[0].line) return false;
  // A field called pcall is not the global one.
  return i == 0 || !(is(tokens[i - 1], TokenKind::Symbol, ".") || is(tokens[i - 1], TokenKind::Symbol, ":"));
}

/// The text of a plain string literal (no escapes), or nothing.
std::optional<std::string_view> plain_literal(const Token& token) {
  const std::string_view text = token.text;
  if (token.kind != TokenKind::Literal || text.size() < 2) return std::nullopt;
  if ((text.front() != '"' && text.front() != '\'') || text.back() != text.front()) return std::nullopt;
  const std::string_view inner = text.substr(1, text.size() - 2);
  if (inner.find('\\') != std::string_view::npos) return std::nullopt;
  return inner;
}

// The library's names a steady script may read: the natives (each answers
// from its arguments alone) and the basic functions that do too. Every
// other name the library offers is refused, among them those that show
// addresses (tostring), traversal order (pairs, next), state or output
// (print), hand on what an error carries (pcall, error) or reach around the
// library (getmetatable, setmetatable, rawget).
constexpr std::string_view kSteadyNames[] = {
    "contains_fullwidth", "is_zero_string", "contains_excel_error", "is_non_numeric",
    "is_valid_date_format", "is_valid_date", "is_future_date", "is_date_range_invalid",
    "is_numeric_range_invalid", "contains_non_kanji", "contains_non_hiragana", "contains_non_katakana",
    "fix_common_mistakes", "contains_common_mistakes", "contains_ni",
    "type", "tonumber", "select", "ipairs", "rawequal", "rawlen"};

// The libraries, each readable only as `library.field`.
constexpr std::string_view kSteadyLibraries[] = {"string", "math", "utf8", "table"};

// The fields a steady script may take with `.` or `:`, on any value. What a
// field name reaches depends on the value (a text's methods are the string
// library's, `utf8.len` is not `string.len`), so a name is listed only if
// every library that has it binds it to a function of its arguments or a
// constant. Not listed, among others: format (%p, and %s of a table, show
// addresses), random, sort (its pivot comes from the clock), pack.
constexpr std::string_view kSteadyFields[] = {
    "byte", "char", "find", "gmatch", "gsub", "len", "lower", "match", "rep", "reverse", "sub", "upper",
    "abs", "ceil", "floor", "fmod", "huge", "max", "maxinteger", "min", "mininteger", "modf", "pi",
    "sqrt", "exp", "log", "tointeger", "type", "ult",
    "charpattern", "codepoint", "codes", "offset",
    "concat", "insert", "remove", "unpack"};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  for (std::string_view listed_name : names)
    if (listed_name == name) return true;
  return false;
}

}  // namespace

bool is_steady(std::string_view script, const std::function<bool(std::string_view)>& offered) {
  std::vector<Token> tokens;
  if (!Lexer(script).run(tokens)) return false;
  const auto followed_by = [&](std::size_t i, std::string_view symbol) {
    return i + 1 < tokens.size() && is(tokens[i + 1], TokenKind::Symbol, symbol);
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (token.kind == TokenKind::Symbol) {
      // Brackets index by a computed key (or make one in a constructor).
      if (token.text == "[") return false;
      if (token.text == "." || token.text == ":") {
        if (i + 1 >= tokens.size() || tokens[i + 1].kind != TokenKind::Name ||
            !listed(kSteadyFields, tokens[i + 1].text))
          return false;
        ++i;
      }
    } else if (token.kind == TokenKind::Name) {
      const std::string_view name = token.text;
      if (name == "_ENV") return false;
      if (listed(kSteadyLibraries, name)) {
        if (!followed_by(i, ".")) return false;
      } else if (name == "pcall") {
        // Only the probe of a name, whose name the loop checks in turn.
        if (!idiom_at(tokens, i)) return false;
      } else if (offered(name) && !listed(kSteadyNames, name)) {
        return false;
      }
    }
  }
  return true;
}

std::optional<std::vector<std::string>> names_read(std::string_view script) {
  std::vector<Token> tokens;
  if (!Lexer(script).run(tokens)) return std::nullopt;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != TokenKind::Name) continue;
    if (tokens[i].text != "_ENV") {
      names.emplace_back(tokens[i].text);
      continue;
    }
    // _ENV.name or _ENV["name"], and not a write to it.
    std::optional<std::string_view> name;
    std::size_t after = i + 1;
    if (i + 2 < tokens.size() && is(tokens[i + 1], TokenKind::Symbol, ".") &&
        tokens[i + 2].kind == TokenKind::Name) {
      name = tokens[i + 2].text;
      after = i + 3;
    } else if (i + 3 < tokens.size() && is(tokens[i + 1], TokenKind::Symbol, "[") &&
               is(tokens[i + 3], TokenKind::Symbol, "]")) {
      name = plain_literal(tokens[i + 2]);
      after = i + 4;
    }
    if (!name || (i > 0 && (is(tokens[i - 1], TokenKind::Symbol, ".") || is(tokens[i - 1], TokenKind::Symbol, ":"))))
      return std::nullopt;
    if (after < tokens.size() && is(tokens[after], TokenKind::Symbol, "=")) return std::nullopt;
    names.emplace_back(*name);
    i = after - 1;
  }
  return names;
}

std::optional<std::string> leading_guard(std::string_view script) {
  std::vector<Token> tokens;
  if (!Lexer(script).run(tokens)) return std::nullopt;
  if (tokens.size() < 3 || tokens[0].kind != TokenKind::Name || !is(tokens[1], TokenKind::Keyword, "and"))
    return std::nullopt;
  int depth = 0;
  for (const Token& token : tokens) {
    if (token.kind == TokenKind::Symbol) {
      if (token.text == "(" || token.text == "[" || token.text == "{") ++depth;
      else if (token.text == ")" || token.text == "]" || token.text == "}") --depth;
      else if (token.text == "," && depth == 0) return std::nullopt;
    } else if (depth == 0 && is(token, TokenKind::Keyword, "or")) {
      return std::nullopt;
    }
  }
  return std::string(tokens[0].text);
}

std::optional<std::string> rewrite_name_probes(std::string_view script, std::string_view probe) {
  std::vector<Token> tokens;
  if (!Lexer(script).run(tokens)) return std::nullopt;

  std::vector<std::size_t> idioms;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != TokenKind::Name) continue;
    if (tokens[i].text == "_ENV") return std::nullopt;
    if (tokens[i].text != "pcall") continue;
    if (!idiom_at(tokens, i)) return std::nullopt;
    idioms.push_back(i);
  }
  if (idioms.empty()) return std::nullopt;

  // Each probed name appears only inside idioms.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != TokenKind::Name) continue;
    for (std::size_t start : idioms) {
      if (tokens[i].text != tokens[start + 6].text) continue;
      bool inside = false;
      for (std::size_t other : idioms) inside = inside || i == other + 6;
      if (!inside) return std::nullopt;
    }
  }

  std::string out;
  std::size_t copied = 0;
  for (std::size_t start : idioms) {
    out.append(script.substr(copied, tokens[start].begin - copied));
    out.append(probe).append("(\"").append(tokens[start + 6].text).append("\")");
    copied = tokens[start + 8].end;
  }
  out.append(script.substr(copied));
  return out;
}

}  // namespace velk
