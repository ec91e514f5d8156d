#include "platform/Validator.h"

#include <bitset>
#include <cstddef>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "api/VLR_Types.h"
#include "platform/Log.h"

namespace VLR {
namespace tools {
namespace {

const char* const kLocation = "Validator::validateWord";
// Bounds the parser's recursion; real patterns nest one or two levels.
const int kMaxGroupDepth = 32;
// Characters that a backslash turns into literals.
constexpr std::string_view kEscapable = "\\{}|?[^$";

using ByteSet = std::bitset<256>;

ByteSet byteRange(unsigned char lo, unsigned char hi) {
  ByteSet set;
  for (unsigned c = lo; c <= hi; ++c) set.set(c);
  return set;
}

// The pattern is compiled into a small program of byte tests and epsilon moves. Jumps only go
// forward (the syntax has no repetition) and are relative to the instruction, so the code of a
// group or an alternative can be moved as a block. The index just past the last instruction is
// the accepting state.
enum class Op { Byte, Split, Jump };

struct Inst {
  Op op;
  ByteSet accepts;     // Byte: the bytes that let the match go on to the next instruction
  std::size_t first;   // Split, Jump: forward offset of a target
  std::size_t second;  // Split: forward offset of the other target
};

using Code = std::vector<Inst>;

struct Program {
  Code code;
  bool anchoredStart = false;
  bool anchoredEnd = false;
};

Inst byteTest(const ByteSet& accepts) { return Inst{Op::Byte, accepts, 0, 0}; }

void append(Code& to, const Code& from) { to.insert(to.end(), from.begin(), from.end()); }

class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  bool parse(Program& program) {
    if (text_.empty()) return fail("empty pattern");
    if (text_[0] == '^') {
      program.anchoredStart = true;
      ++at_;
    }
    if (!sequence(program.code, false)) return false;
    if (at_ < text_.size()) {  // only the closing '$' stops a top-level sequence early
      program.anchoredEnd = true;
      ++at_;
    }
    return true;
  }

  const char* error() const { return error_; }
  std::size_t offset() const { return at_; }

 private:
  bool fail(const char* why) {
    error_ = why;
    return false;
  }

  bool atClosingAnchor() const { return at_ + 1 == text_.size() && text_[at_] == '$'; }

  // Elements up to the end of the text, the closing '$', or (in a group) the '}', left unread.
  bool sequence(Code& out, bool inGroup) {
    for (;;) {
      if (at_ == text_.size()) return inGroup ? fail("'{' without '}'") : true;
      if (text_[at_] == '}') return inGroup ? true : fail("'}' without '{'");
      if (!inGroup && atClosingAnchor()) return true;
      if (!element(out)) return false;
    }
  }

  bool startsItem() const {
    if (at_ == text_.size() || atClosingAnchor()) return false;
    const char c = text_[at_];
    return c != '}' && c != '|' && c != '?';
  }

  // One place in the word: one or more alternatives joined by '|'.
  bool element(Code& out) {
    std::vector<Code> alternatives;
    bool optional = false;
    for (;;) {
      if (!startsItem()) {
        if (!alternatives.empty()) return fail("'|' with nothing after it");
        return fail(text_[at_] == '?' ? "'?' with nothing before it" : "'|' with nothing before it");
      }
      Code alternative;
      bool itemOptional = false;
      if (!item(alternative, itemOptional)) return false;
      // "a?|b" and "{a|b}?" accept the same words: an optional alternative makes the place optional.
      optional = optional || itemOptional;
      alternatives.push_back(std::move(alternative));
      if (at_ == text_.size() || text_[at_] != '|') break;
      ++at_;
    }

    if (alternatives.size() == 1 && !optional) {
      append(out, alternatives.front());
      return true;
    }
    // [Split skip] {Split next-alternative; alternative; Jump end} ... last alternative
    Code block;
    if (optional) block.push_back(Inst{Op::Split, {}, 1, 0});
    std::vector<std::size_t> jumps;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      if (i + 1 == alternatives.size()) {
        append(block, alternatives[i]);
        break;
      }
      const std::size_t split = block.size();
      block.push_back(Inst{Op::Split, {}, 1, 0});
      append(block, alternatives[i]);
      jumps.push_back(block.size());
      block.push_back(Inst{Op::Jump, {}, 0, 0});
      block[split].second = block.size() - split;
    }
    const std::size_t end = block.size();
    for (std::size_t jump : jumps) block[jump].first = end - jump;
    if (optional) block[0].second = end;
    append(out, block);
    return true;
  }

  // One atom, and the '?' that may follow it.
  bool item(Code& out, bool& optional) {
    const char c = text_[at_];
    if (c == '\\') {
      if (at_ + 1 == text_.size()) return fail("'\\' at the end");
      const char e = text_[at_ + 1];
      static const ByteSet digits = byteRange('0', '9');
      static const ByteSet alnum = digits | byteRange('A', 'Z') | byteRange('a', 'z');
      static const ByteSet hex = digits | byteRange('A', 'F') | byteRange('a', 'f');
      if (e == 'd') {
        out.push_back(byteTest(digits));
      } else if (e == 'a') {
        out.push_back(byteTest(alnum));
      } else if (e == 'h') {
        out.push_back(byteTest(hex));
      } else if (kEscapable.find(e) != std::string_view::npos) {
        out.push_back(byteTest(byteRange(e, e)));
      } else {
        return fail("unknown escape");
      }
      at_ += 2;
    } else if (c == '{') {
      if (depth_ == kMaxGroupDepth) return fail("groups nested too deeply");
      ++at_;
      if (at_ < text_.size() && text_[at_] == '}') return fail("empty group");
      ++depth_;
      if (!sequence(out, true)) return false;
      --depth_;
      ++at_;  // the '}'
    } else if (c == '[') {
      if (text_.size() - at_ < 5 || text_[at_ + 2] != '-' || text_[at_ + 4] != ']') {
        return fail("range not of the form [x-y]");
      }
      const unsigned char lo = static_cast<unsigned char>(text_[at_ + 1]);
      const unsigned char hi = static_cast<unsigned char>(text_[at_ + 3]);
      if (lo > hi) return fail("range from a higher to a lower character");
      out.push_back(byteTest(byteRange(lo, hi)));
      at_ += 5;
    } else if (c == '^') {
      return fail("'^' away from the start");
    } else if (c == '$') {
      return fail("'$' away from the end");
    } else {
      const unsigned char literal = static_cast<unsigned char>(c);
      out.push_back(byteTest(byteRange(literal, literal)));
      ++at_;
    }
    if (at_ < text_.size() && text_[at_] == '?') {
      optional = true;
      ++at_;
    }
    return true;
  }

  const std::string& text_;
  std::size_t at_ = 0;
  int depth_ = 0;
  const char* error_ = "";
};

// Walks the word once, keeping every program state reachable so far, so alternatives of
// different lengths are all followed without re-reading the word: time is program size times
// word length, memory the program size.
class Matcher {
 public:
  explicit Matcher(const Program& program)
      : program_(program), accept_(program.code.size()), mark_(accept_ + 1, kUnmarked) {}

  bool matches(const std::string& word) {
    const std::size_t n = word.size();
    std::vector<std::size_t> current, next;
    bool accepted = enter(current, 0, 0);
    for (std::size_t position = 0;; ++position) {
      if (accepted && (!program_.anchoredEnd || position == n)) return true;
      if (position == n || (current.empty() && program_.anchoredStart)) return false;
      const unsigned char byte = static_cast<unsigned char>(word[position]);
      next.clear();
      accepted = false;
      for (std::size_t pc : current) {
        if (program_.code[pc].accepts.test(byte)) accepted = enter(next, pc + 1, position + 1) || accepted;
      }
      if (!program_.anchoredStart) accepted = enter(next, 0, position + 1) || accepted;
      current.swap(next);
    }
  }

 private:
  static constexpr std::size_t kUnmarked = static_cast<std::size_t>(-1);

  // Adds pc and the states its epsilon moves reach at position to states (byte tests only);
  // answers whether the accepting state was reached.
  bool enter(std::vector<std::size_t>& states, std::size_t pc, std::size_t position) {
    bool accepted = false;
    pending_.push_back(pc);
    while (!pending_.empty()) {
      const std::size_t at = pending_.back();
      pending_.pop_back();
      if (mark_[at] == position) continue;
      mark_[at] = position;
      if (at == accept_) {
        accepted = true;
        continue;
      }
      const Inst& inst = program_.code[at];
      if (inst.op == Op::Byte) {
        states.push_back(at);
      } else {
        pending_.push_back(at + inst.first);
        if (inst.op == Op::Split) pending_.push_back(at + inst.second);
      }
    }
    return accepted;
  }

  const Program& program_;
  const std::size_t accept_;
  std::vector<std::size_t> mark_;  // position at which each state was last entered
  std::vector<std::size_t> pending_;
};

}  // namespace

namespace {

// The library judges a few fixed patterns over and over: each is compiled once. Entries are
// never removed, so a program stays where it is while it is matched outside the lock; the count
// is bounded, as a caller's pattern could be anything.
const std::size_t kMaxCompiled = 64;

const Program* compiledProgram(const std::string& pattern, Program& local) {
  static std::mutex mutex;
  static std::map<std::string, Program> programs;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = programs.find(pattern);
    if (found != programs.end()) return &found->second;
  }
  Parser parser(pattern);
  if (!parser.parse(local)) {
    logTrace(WARNING,
             "Malformed pattern <" + pattern + ">: " + parser.error() + " at offset " + std::to_string(parser.offset()),
             kLocation);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex);
  if (programs.size() >= kMaxCompiled) return &local;
  return &programs.emplace(pattern, local).first->second;
}

}  // namespace

long Validator::validateWord(const std::string& word, const std::string& pattern, unsigned long, unsigned long) {
  Program local;
  const Program* program = compiledProgram(pattern, local);
  if (program == nullptr) return NOT_VALID;
  return Matcher(*program).matches(word) ? OK : FAILED;
}

}  // namespace tools
}  // namespace VLR
