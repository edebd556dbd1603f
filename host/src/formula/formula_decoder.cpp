// decodeFormula: runs a formula record's postfix code on a stack of
// expression nodes, then writes the expression tree out in infix form.
//
// The tree, not the text, is built first so that each byte costs constant
// work: writing text at every step would copy the growing operands again and
// again. Both the tree's height and the text's length are bounded, so that
// writing it out is a shallow recursion over a bounded output.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "formula/formula_codes.h"
#include "qpw/host/formula.h"

namespace qpw::host {

namespace {

using namespace formula;
using Kind = FormulaToken::Kind;

// Deeper than this, a formula is refused: today's spreadsheets refuse far
// less deep nesting of functions, and the writer recurses this deep.
constexpr int kMaxHeight = 100;
// Values on the stack at once; the code's own length bounds it too.
constexpr std::size_t kMaxStack = 1024;
// Above every operator's precedence, so leaves, calls and parenthesised nodes are never wrapped in
// further parentheses.
constexpr int kPrimary = 100;
// These two must agree with the table in formula_codes.cpp: unary signs bind tighter than "^" at
// 80, and kAdditive equals the 60 of "+" there.
constexpr int kUnary = 90;
constexpr int kAdditive = 60;

// The notebook's infix #AND#, #OR# and #NOT#, written as functions.
constexpr FunctionInfo kAnd{"AND", 2}, kOr{"OR", 2}, kNot{"NOT", 1};

// One node of the expression tree. Children are indices into Decoder::nodes_, not pointers,
// because that vector moves its elements as it grows. A child is stored before its parent, so its
// index is lower and the tree can't contain a cycle.
struct Node {
  enum class Shape : uint8_t { Leaf, Prefix, Binary, Parens, Call };
  Shape shape = Shape::Leaf;
  Kind leafKind = Kind::Number;
  int precedence = kPrimary;
  // Levels including this one: 1 for a leaf, otherwise one more than the tallest child. take()
  // computes it and push() holds it to kMaxHeight.
  int height = 1;
  std::string text; // a leaf's text, an operator, a function's name
  std::optional<FormulaReference> reference;
  std::optional<double> number; // a numeric constant's value
  std::vector<uint32_t> args;   // children, in order
  const FunctionInfo *function = nullptr;
};

// Reads a little-endian 16-bit word: bytes 34 12 give 0x1234. There is no bounds check, so the
// caller must know that at + 1 lies inside the span.
uint16_t word(std::span<const std::byte> b, std::size_t at) {
  return static_cast<uint16_t>(std::to_integer<unsigned>(b[at]) |
                               std::to_integer<unsigned>(b[at + 1]) << 8);
}
uint8_t byteAt(std::span<const std::byte> b, std::size_t at) {
  return std::to_integer<uint8_t>(b[at]);
}

// Writes exactly `digits` digits, padding with zeros and dropping higher bits: hex(0x7, 2) gives
// "0x07".
std::string hex(unsigned v, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  for (int i = digits - 1; i >= 0; --i)
    out += kDigits[(v >> (4 * i)) & 0xf];
  return out;
}

// Letters count without a zero digit, hence the n - 1 in both places. Column 27 starts as n = 28:
// 27 % 26 = 1 gives B, then n = 27 / 26 = 1 gives A in front, so "AB". Column 25 is Z and 255, the
// last one, is IV.
std::string columnName(unsigned col) {
  std::string out;
  for (unsigned n = col + 1; n > 0; n = (n - 1) / 26)
    out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  return out;
}

// to_chars without a format gives the shortest text that reads back as the same double, and
// ignores the locale, so the decimal mark is a point. It writes no terminating NUL, which is why
// the string is built up to r.ptr.
std::string numberText(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string out(buf, r.ptr);
  for (char &c : out)
    if (c == 'e') c = 'E';
  return out;
}

// A quote inside the text is doubled so that it doesn't end the literal: with '"' the text a"b
// becomes "a""b". Empty text gives just the two quotes.
std::string quotedText(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

// One corner of a reference, resolved against the formula's cell.
struct Corner {
  // Plain ints, wider than the stored fields, so that an offset leading below 0 or past the edge
  // shows as such and can be refused instead of wrapping around.
  int sheet, column, row;
  bool columnAbsolute, rowAbsolute;
};

// Decodes one record and is used once, since run() moves the result out. Two cursors advance side
// by side: one through the code, and refAt_ through the reference table behind it.
class Decoder {
public:
  Decoder(std::span<const std::byte> body, const FormulaContext &context)
      : body_(body), context_(context) {}

  // The stages depend on each other: runCode() needs the bounds set by parseLayout(), and render()
  // needs the single root that finish() checks for.
  DecodedFormula run() {
    if (parseLayout() && runCode() && finish()) render();
    // Tested after render(), because writing out can fail too, on length. The half-built tokens
    // and the volatile flag are then dropped with out_.
    if (error_) return DecodedFormula{{}, {}, false, error_};
    out_.text = "=";
    for (const FormulaToken &t : out_.tokens)
      out_.text += t.text;
    return std::move(out_);
  }

private:
  // Keeps the first failure, which is nearest to the cause; later ones are ignored. Returns false
  // so that callers can fail and return in one statement.
  bool fail(std::string reason, std::size_t offset) {
    if (!error_) error_ = FormulaError{std::move(reason), offset};
    return false;
  }

  // Splits the body into code and reference table. With 40 bytes the total must be 20; a code
  // length of 8 puts the code at bytes 20 to 27 and the first table entry at 28. The size check
  // comes first because the word() calls below don't check bounds.
  bool parseLayout() {
    if (body_.size() < kCodeAt) return fail("formula record too short for its code", 0);
    const std::size_t total = word(body_, kTotalAt), codeLength = word(body_, kCodeLengthAt);
    if (total != body_.size() - kCodeAt)
      return fail("code and reference lengths disagree with the record's length", kTotalAt);
    if (codeLength > total) return fail("code longer than the record holds", kCodeLengthAt);
    codeEnd_ = kCodeAt + codeLength;
    refAt_ = codeEnd_;
    return true;
  }

  bool runCode() {
    std::size_t at = kCodeAt;
    while (at < codeEnd_) {
      const uint8_t opcode = byteAt(body_, at);
      if (opcode == op::kEnd) {
        // The end mark must sit exactly where the stated code length ends; otherwise the length
        // and the code contradict each other.
        if (at + 1 != codeEnd_) return fail("bytes after the end of the formula", at + 1);
        ended_ = true;
        return true;
      }
      if (!step(opcode, at)) return false;
    }
    // A code length of 0 also ends up here, as the loop then never runs.
    return fail("formula code ends without its end mark", at);
  }

  // Runs the opcode at `at`, moving `at` past it and its operand bytes.
  bool step(uint8_t opcode, std::size_t &at) {
    // `start` stays on the opcode for error offsets while `at` moves on to the operands.
    const std::size_t start = at++;
    switch (opcode) {
    case op::kNumber: return pushNumber(start, at);
    case op::kInteger: return pushInteger(start, at);
    case op::kText: return pushText(start, at);
    case op::kCell:
    // References have no operand bytes in the code, so `at` isn't passed on; their data comes from
    // the table at refAt_.
    case op::kRange: return pushReference(opcode == op::kRange, start);
    case op::kParens: return wrap(Node::Shape::Parens, "", kPrimary, start);
    case op::kNegate: return wrap(Node::Shape::Prefix, "-", kUnary, start);
    case op::kPlus: return wrap(Node::Shape::Prefix, "+", kUnary, start);
    case op::kNot: return call(kNot, 1, start);
    // Both must be caught here, since their rows in the binary table have no text to write.
    case op::kAnd: return call(kAnd, 2, start);
    case op::kOr: return call(kOr, 2, start);
    case op::kConcat: return binary("&", 50, start);
    default: break;
    }
    if (const BinaryOperator *b = binaryOperator(opcode))
      return binary(b->text, b->precedence, start);
    // Opcode 0x07 and those from 0x19 to 0x1e match nothing above and lie below the functions, so
    // they fall through to the error.
    if (opcode >= op::kFirstFunction) return function(opcode, start, at);
    return fail("unknown opcode " + hex(opcode, 2), start);
  }

  // Checks against the end of the code, not of the body, so that an operand can't run on into the
  // reference table.
  bool need(std::size_t at, std::size_t count, std::size_t opcodeAt) {
    if (at + count <= codeEnd_) return true;
    return fail("operand of opcode " + hex(byteAt(body_, opcodeAt), 2) + " cut short", opcodeAt);
  }

  // Stores a finished node and puts its index on the stack. Its height must be final by now, so
  // take() has to run first for a node with operands.
  bool push(Node node, std::size_t at) {
    if (stack_.size() >= kMaxStack)
      return fail("more values on the stack than a formula holds", at);
    if (node.height > kMaxHeight) return fail("formula nested too deep", at);
    // Nodes stay here after their indices leave the stack, because parents go on referring to
    // them.
    nodes_.push_back(std::move(node));
    stack_.push_back(static_cast<uint32_t>(nodes_.size() - 1));
    return true;
  }

  bool pushConstant(double v, std::size_t at) {
    Node n;
    n.text = numberText(v);
    n.number = v;
    // A negative constant is written with a sign and so binds like unary minus. -2 raised to 3
    // comes out as -2^3 without parentheses, since 90 is not below the 80 that "^" asks for.
    // signbit also catches negative zero, written "-0".
    n.precedence = std::signbit(v) ? kUnary : kPrimary;
    return push(std::move(n), at);
  }

  bool pushNumber(std::size_t start, std::size_t &at) {
    if (!need(at, 8, start)) return false;
    double v;
    unsigned char raw[8];
    for (int i = 0; i < 8; ++i)
      raw[i] = byteAt(body_, at + i);
    std::memcpy(&v, raw, 8); // stored little-endian, as every target here is
    at += 8;
    // Infinities and NaN have no literal in a formula.
    if (!std::isfinite(v)) return fail("number constant not finite", start);
    return pushConstant(v, start);
  }

  bool pushInteger(std::size_t start, std::size_t &at) {
    if (!need(at, 2, start)) return false;
    // The cast restores the sign: bytes fe ff read as 0xfffe and become -2.
    const auto v = static_cast<int16_t>(word(body_, at));
    at += 2;
    return pushConstant(v, start);
  }

  // Looks for the NUL inside the code only, and steps over it afterwards. Empty text is valid and
  // becomes a pair of quotes.
  bool pushText(std::size_t start, std::size_t &at) {
    std::size_t end = at;
    while (end < codeEnd_ && byteAt(body_, end) != 0)
      ++end;
    if (end == codeEnd_) return fail("text constant without its end", start);
    std::string raw(reinterpret_cast<const char *>(body_.data() + at), end - at);
    at = end + 1;
    Node n;
    n.leafKind = Kind::Text;
    // Conversion comes before quoting, so that quotes are doubled in the text as it will finally
    // stand.
    n.text = quotedText(context_.convertText ? context_.convertText(raw) : raw, '"');
    return push(std::move(n), start);
  }

  // Takes `count` operands off the stack into `node`.
  bool take(Node &node, std::size_t count, std::size_t at) {
    if (stack_.size() < count)
      return fail("opcode " + hex(byteAt(body_, at), 2) + " lacks its operands", at);
    // Copied from the top of the stack in stored order, so the operand pushed first becomes
    // args[0]: 5, 3, minus gives 5-3. The copy must precede the resize that drops these entries.
    node.args.assign(stack_.end() - static_cast<std::ptrdiff_t>(count), stack_.end());
    stack_.resize(stack_.size() - count);
    for (uint32_t a : node.args)
      node.height = std::max(node.height, nodes_[a].height + 1);
    return true;
  }

  // For opcodes with one operand. take() must finish before push() moves the node away, which the
  // && guarantees.
  bool wrap(Node::Shape shape, const char *text, int precedence, std::size_t at) {
    Node n;
    n.shape = shape;
    n.text = text;
    n.precedence = precedence;
    return take(n, 1, at) && push(std::move(n), at);
  }

  bool binary(const char *text, int precedence, std::size_t at) {
    Node n;
    n.shape = Node::Shape::Binary;
    n.text = text;
    n.precedence = precedence;
    return take(n, 2, at) && push(std::move(n), at);
  }

  // `info` has static storage: a table entry, or one of the infix logic
  // operators below.
  bool call(const FunctionInfo &info, std::size_t count, std::size_t at) {
    Node n;
    n.shape = Node::Shape::Call;
    n.text = info.name;
    n.function = &info;
    if (!take(n, count, at)) return false;
    // Once set, the flag stays set for the rest of the formula.
    out_.isVolatile = out_.isVolatile || info.isVolatile;
    return push(std::move(n), at);
  }

  bool function(uint8_t opcode, std::size_t start, std::size_t &at) {
    const FunctionInfo *info = functionInfo(opcode);
    if (info == nullptr) return fail("unknown function " + hex(opcode, 2), start);
    // Refusing the whole formula, with the reason, avoids writing one that would compute something
    // else.
    if (info->untranslated != nullptr)
      return fail(std::string(info->name) + " not translated: " + info->untranslated, start);
    // For arity -1 this wraps to a huge value, but the branch below replaces it with the count
    // byte before it is used.
    std::size_t count = static_cast<std::size_t>(info->arity);
    if (info->arity < 0) {
      if (!need(at, 1, start)) return false;
      count = byteAt(body_, at++);
      const std::size_t least =
          info->mapping == Mapping::OneBased ? 2 : 1; // CHOOSE: index, a value
      if (count < least) return fail(std::string(info->name) + " with too few arguments", start);
    }
    return call(*info, count, start);
  }

  // The nth reference opcode uses the nth table entry. An entry takes 2 + 4 = 6 bytes for a cell
  // and 2 + 8 = 10 for a range, so its kind word must match the opcode, or all later entries would
  // be read from the wrong place.
  bool pushReference(bool range, std::size_t at) {
    const std::size_t size = range ? 2 + 2 * kCornerSize : 2 + kCornerSize;
    if (refAt_ + size > body_.size())
      return fail("reference table shorter than its code uses", refAt_);
    const uint16_t kind = word(body_, refAt_);
    if (kind != (range ? kRangeEntry : kCellEntry)) {
      const bool known = kind == kCellEntry || kind == kRangeEntry;
      return fail(known ? "reference table entry of the other kind than its opcode"
                        : "unknown reference kind " + hex(kind, 4),
                  refAt_);
    }
    Corner first, last;
    if (!corner(refAt_ + 2, first)) return false;
    // A single cell is treated as a range with equal corners, so the code below needs no second
    // path.
    last = first;
    if (range && !corner(refAt_ + 2 + kCornerSize, last)) return false;
    if (first.sheet != last.sheet)
      return fail("range over more than one sheet not translated", refAt_);
    const std::size_t entry = refAt_;
    refAt_ += size;
    Node n;
    n.leafKind = Kind::Reference;
    if (!referenceText(first, last, range, entry, n)) return false;
    return push(std::move(n), at);
  }

  // Reads a column byte, a sheet byte and a row word whose top three bits say which parts are
  // relative to the formula's cell. With the formula in row 10, relative row bits 0x1ffe are 8190,
  // at least 4096, so 8190 - 8192 = -2 and the row is 8. Relative columns and sheets are signed
  // bytes: 0xff means one before.
  bool corner(std::size_t at, Corner &c) {
    const uint8_t col = byteAt(body_, at), sheet = byteAt(body_, at + 1);
    const uint16_t bits = word(body_, at + 2);
    const int rowBits = bits & kRowBits;
    c.columnAbsolute = (bits & kColumnRelative) == 0;
    c.rowAbsolute = (bits & kRowRelative) == 0;
    c.column = c.columnAbsolute ? col : context_.column + static_cast<int8_t>(col);
    // A relative row is a signed 13-bit offset.
    c.row =
        c.rowAbsolute ? rowBits : context_.row + (rowBits >= kRows / 2 ? rowBits - kRows : rowBits);
    c.sheet = (bits & kSheetRelative) != 0 ? context_.sheet + static_cast<int8_t>(sheet) : sheet;
    // This check is what makes the narrowing casts in referenceText() lossless.
    if (c.column < 0 || c.column >= kColumns || c.row < 0 || c.row >= kRows || c.sheet < 0 ||
        c.sheet > 255)
      return fail("reference beyond the edge of the sheet", at);
    return true;
  }

  bool referenceText(const Corner &first, const Corner &last, bool range, std::size_t at, Node &n) {
    FormulaReference r;
    r.sheet = static_cast<uint8_t>(first.sheet);
    // The structured reference is put in order, first not above last, while the text below keeps
    // the corners as stored, since each carries its own $ marks.
    r.firstColumn = static_cast<uint8_t>(std::min(first.column, last.column));
    r.lastColumn = static_cast<uint8_t>(std::max(first.column, last.column));
    r.firstRow = static_cast<uint16_t>(std::min(first.row, last.row));
    r.lastRow = static_cast<uint16_t>(std::max(first.row, last.row));
    r.range = range;
    r.otherSheet = first.sheet != context_.sheet;
    if (r.otherSheet) {
      std::optional<std::string> name;
      // Asked only for another sheet; a reference to the formula's own sheet is written without a
      // name and can't fail here.
      if (context_.sheetName) name = context_.sheetName(r.sheet);
      if (!name)
        return fail("reference to sheet " + std::to_string(r.sheet) +
                        ", which the notebook does not name",
                    at);
      n.text = sheetNameInReference(*name) + "!";
    }
    n.text += cornerText(first);
    if (range) n.text += ":" + cornerText(last);
    n.reference = r;
    return true;
  }

  // Rows count from 0 inside and from 1 in text: absolute column 2 with relative row 4 gives
  // "$C5".
  static std::string cornerText(const Corner &c) {
    return (c.columnAbsolute ? "$" : "") + columnName(static_cast<unsigned>(c.column)) +
           (c.rowAbsolute ? "$" : "") + std::to_string(c.row + 1);
  }

  bool finish() {
    if (!ended_) return false;
    if (stack_.size() != 1)
      return fail("formula leaves " + std::to_string(stack_.size()) + " values, not one",
                  codeEnd_ - 1);
    // Leftover table bytes mean that code and table don't belong together, so the references
    // already read can't be relied on either.
    if (refAt_ != body_.size())
      return fail("reference table holds bytes no reference uses", refAt_);
    return true;
  }

  // Writing out.
  void render() { emit(stack_.back(), 0); }

  // The length is added up before the token is stored, so the output never passes the limit. Once
  // over it, the sum only grows, and later calls store nothing more.
  void token(Kind kind, std::string text, const std::optional<FormulaReference> &ref = {}) {
    length_ += text.size();
    if (length_ > kMaxFormulaText) {
      fail("formula longer than a workbook holds", kCodeAt);
      return;
    }
    out_.tokens.push_back(FormulaToken{kind, std::move(text), ref});
  }

  // Writes node i where the context needs at least precedence `least`,
  // adding parentheses where today's precedence would read it otherwise.
  void emit(uint32_t i, int least) {
    // Stops the descent soon after the length limit is hit, instead of walking the rest of the
    // tree.
    if (error_) return;
    const Node &n = nodes_[i];
    // For 1+2 as an operand of "*", 60 is below the 70 needed, so it is written (1+2).
    const bool wrapped = n.precedence < least;
    if (wrapped) token(Kind::Open, "(");
    switch (n.shape) {
    case Node::Shape::Leaf: token(n.leafKind, n.text, n.reference); break;
    case Node::Shape::Prefix:
      token(Kind::Operator, n.text);
      emit(n.args[0], kUnary);
      break;
    case Node::Shape::Binary:
      emit(n.args[0], n.precedence);
      token(Kind::Operator, n.text);
      // The right operand must bind tighter than the operator, because equal precedence groups to
      // the left: 1-(2-3) keeps its parentheses, while (1-2)-3 is written 1-2-3.
      emit(n.args[1], n.precedence + 1);
      break;
    case Node::Shape::Parens:
      token(Kind::Open, "(");
      // Inside explicit parentheses nothing needs protection, so 0 prevents a second pair.
      emit(n.args[0], 0);
      token(Kind::Close, ")");
      break;
    case Node::Shape::Call: emitCall(n); break;
    }
    if (wrapped) token(Kind::Close, ")");
  }

  void emitCall(const Node &n) {
    const FunctionInfo &info = *n.function;
    token(Kind::Function, n.text);
    token(Kind::Open, "(");
    for (std::size_t a = 0; a < n.args.size(); ++a) {
      if (a > 0) token(Kind::Separator, ",");
      if (info.mapping == Mapping::OneBased && a == info.mappedArg)
        emitPlusOne(n.args[a]);
      else
        emit(n.args[a], 0);
    }
    // Adds a third argument to the two from the notebook, as in FIXED(A1,2,TRUE()).
    if (info.mapping == Mapping::NoSeparator) {
      token(Kind::Separator, ",");
      token(Kind::Function, "TRUE");
      token(Kind::Open, "(");
      token(Kind::Close, ")");
    }
    token(Kind::Close, ")");
  }

  // An offset that counts from 0, written as today's count from 1: a
  // whole constant becomes the next one, anything else gets +1.
  void emitPlusOne(uint32_t i) {
    const Node &n = nodes_[i];
    // Below 1e15 a double holds whole numbers exactly, so adding 1 is exact: the constant 2 is
    // written as 3.
    if (n.shape == Node::Shape::Leaf && n.number && std::floor(*n.number) == *n.number &&
        std::fabs(*n.number) < 1e15) {
      token(Kind::Number, numberText(*n.number + 1));
      return;
    }
    // Looser operands get parentheses, so that the +1 applies to the whole: A1&B1 becomes
    // (A1&B1)+1, while A1-1 becomes A1-1+1.
    emit(i, kAdditive);
    token(Kind::Operator, "+");
    token(Kind::Number, "1");
  }

  std::span<const std::byte> body_;
  // Held by reference, so the context must outlive the decoder.
  const FormulaContext &context_;
  std::size_t codeEnd_ = 0, refAt_ = 0, length_ = 0;
  bool ended_ = false;
  std::vector<Node> nodes_;
  std::vector<uint32_t> stack_;
  DecodedFormula out_;
  std::optional<FormulaError> error_;
};

// Decides whether a sheet name can stand in a reference unquoted: letters, digits and underscores
// only, not starting with a digit.
bool plainName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
  // Letters then digits read as a cell (AB12); TRUE and FALSE as values.
  std::size_t letters = 0;
  while (letters < name.size() && std::isalpha(static_cast<unsigned char>(name[letters])))
    ++letters;
  // Starts false when nothing follows the letters, so a name such as Sales stays plain.
  bool digitsOnly = letters < name.size();
  for (std::size_t i = letters; i < name.size(); ++i)
    digitsOnly = digitsOnly && std::isdigit(static_cast<unsigned char>(name[i]));
  // Up to three letters before the digits could be a column, so Q12 is quoted but Year1996 is not.
  if (digitsOnly && letters <= 3) return false;
  return name != "TRUE" && name != "FALSE";
}

} // namespace

std::string FormulaError::describe() const { return reason + " at byte " + std::to_string(offset); }

// Jan 96 contains a space and becomes 'Jan 96'; an apostrophe inside the name is doubled.
std::string sheetNameInReference(std::string_view name) {
  return plainName(name) ? std::string(name) : quotedText(name, '\'');
}

DecodedFormula decodeFormula(std::span<const std::byte> body, const FormulaContext &context) {
  return Decoder(body, context).run();
}

} // namespace qpw::host
