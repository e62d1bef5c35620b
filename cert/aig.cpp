/*
 * Builds and-inverter graphs in memory, prints them as AIGER text or binary, and parses such data
 * back into an AigFile. The or, ite and xnor builders all reduce to make_and, which folds the
 * trivial cases and orders the operands before lookup finds or appends the gate. That order,
 * larger literal first, is shared state in ands_: the hash table compares by it and the binary
 * writer subtracts by it. read_aiger does not use the Aig class; it walks the data once with a
 * Reader cursor and stops at the first error, leaving the reason in err.
 */
#include "aig.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace qbfcert {

// The table size must stay a power of two because slots are picked with size - 1 as a mask. 1024
// slots take 512 gates; the 513th makes the table double.
Aig::Aig(const std::vector<int>& input_vars) : input_vars_(input_vars), table_(1024, 0) {}

// Both operands are packed into one 64-bit word and multiplied. The upper half is kept because the
// lower 32 bits of the product depend on b alone.
static uint32_t hash_pair(uint32_t a, uint32_t b) {
    uint64_t h = (uint64_t(a) << 32 | b) * 0x9e3779b97f4a7c15ULL;
    return static_cast<uint32_t>(h >> 32);
}

// Doubles the table and reinserts each gate. Slots store gate numbers, not positions, so ands_ is
// untouched and literals already handed out stay valid.
void Aig::grow() {
    std::vector<uint32_t> old;
    old.swap(table_);
    table_.assign(old.size() * 2, 0);
    uint32_t mask = static_cast<uint32_t>(table_.size() - 1);
    // The stored gates are distinct pairs, so reinsertion looks for an empty slot without
    // comparing operands.
    for (uint32_t g : old) {
        if (!g) continue;
        uint32_t h = hash_pair(ands_[2 * (g - 1)], ands_[2 * (g - 1) + 1]) & mask;
        while (table_[h]) h = (h + 1) & mask;
        table_[h] = g;
    }
}

// The literal of the gate a & b, made when it does not exist yet (a >= b).
uint32_t Aig::lookup(uint32_t a, uint32_t b) {
    // Growing comes before the probe, since a slot computed with the old mask would be wrong
    // afterwards. It also keeps the table at most half full, so the loop below is sure to meet an
    // empty slot.
    if (2 * (num_ands() + 1) > table_.size()) grow();
    uint32_t mask = static_cast<uint32_t>(table_.size() - 1);
    uint32_t h = hash_pair(a, b) & mask;
    for (;; h = (h + 1) & mask) {
        uint32_t g = table_[h];
        if (!g) break;
        // Gate g, counted from 1, keeps its operands at 2(g - 1) and the entry after it.
        if (ands_[2 * (g - 1)] == a && ands_[2 * (g - 1) + 1] == b)
            return 2 * static_cast<uint32_t>(num_inputs() + g);
    }
    ands_.push_back(a);
    ands_.push_back(b);
    // Counted after both pushes, so g is the new gate's 1-based number and is never the empty mark
    // 0. With 3 inputs the first gate has g = 1 and literal 2 * (3 + 1) = 8.
    uint32_t g = static_cast<uint32_t>(num_ands());
    table_[h] = g;
    return 2 * static_cast<uint32_t>(num_inputs() + g);
}

// After the swap b is the smaller literal, so testing b alone covers a constant on either side.
// Literals that differ in the lowest bit are complements: for 4 and 5, 4 ^ 1 = 5 and the result is
// 0. What reaches lookup is a pair of different variables, so a & b and b & a share one gate.
uint32_t Aig::make_and(uint32_t a, uint32_t b) {
    if (a < b) std::swap(a, b);
    if (b == 0) return 0;
    if (b == 1) return a;
    if (a == b) return a;
    if (a == (b ^ 1)) return 0;
    return lookup(a, b);
}

// Selects t when c holds, else e. Constant or equal branches are caught first and need at most one
// gate; the general form needs up to three. The xnor of a with constant 1 arrives as ite(a, 1, 0),
// turns into a | 0 and folds to a without a gate.
uint32_t Aig::make_ite(uint32_t c, uint32_t t, uint32_t e) {
    if (c == 1 || t == e) return t;
    if (c == 0) return e;
    if (t == 1) return make_or(c, e);
    if (t == 0) return make_and(c ^ 1, e);
    if (e == 1) return make_or(c ^ 1, t);
    if (e == 0) return make_and(c, t);
    return make_or(make_and(c, t), make_and(c ^ 1, e));
}

// Keeps the literal and its variable at the same index in two vectors, which write relies on to
// pair them. The literal may be a constant or complemented, and repeated variables are not
// filtered out.
void Aig::add_output(uint32_t lit, int var) {
    outputs_.push_back(lit);
    output_vars_.push_back(var);
}

// Seven bits per byte, lowest group first, with the high bit set on each byte except the last. 300
// = 2 * 128 + 44 becomes the bytes 172 and 2.
static void put_number(std::string& out, uint32_t n) {
    while (n >= 128) {
        out += static_cast<char>((n & 127) | 128);
        n >>= 7;
    }
    out += static_cast<char>(n);
}

// Appends to out without clearing it. The order of sections is fixed by the format: header,
// inputs, outputs, gates, symbols, comment.
void Aig::write(std::string& out, bool binary, const std::string& comment) const {
    size_t I = num_inputs(), A = num_ands();
    out += binary ? "aig " : "aag ";
    // Variables are numbered without gaps, so the maximum index equals inputs plus gates, which
    // the binary form requires. The fixed 0 is the latch count.
    out += std::to_string(I + A) + " " + std::to_string(I) + " 0 " +
           std::to_string(outputs_.size()) + " " + std::to_string(A) + "\n";
    // The binary form implies the input literals 2, 4, 6 and so on from the header, so they are
    // written only as text.
    if (!binary)
        for (size_t k = 0; k < I; ++k) out += std::to_string(input(k)) + "\n";
    for (uint32_t o : outputs_) out += std::to_string(o) + "\n";
    for (size_t g = 0; g < A; ++g) {
        uint32_t lhs = 2 * static_cast<uint32_t>(I + g + 1);
        uint32_t r0 = ands_[2 * g], r1 = ands_[2 * g + 1];
        if (binary) {
            // The left side is implied by position, so only two differences are stored. Neither
            // can wrap, since lhs > r0 >= r1: with 2 inputs, the first gate 6 = 4 & 2 is stored as
            // 2 and 2.
            put_number(out, lhs - r0);
            put_number(out, r0 - r1);
        } else {
            out += std::to_string(lhs) + " " + std::to_string(r0) + " " + std::to_string(r1) + "\n";
        }
    }
    for (size_t k = 0; k < I; ++k)
        out += "i" + std::to_string(k) + " " + std::to_string(input_vars_[k]) + "\n";
    for (size_t k = 0; k < outputs_.size(); ++k)
        out += "o" + std::to_string(k) + " " + std::to_string(output_vars_[k]) + "\n";
    if (!comment.empty()) out += "c\n" + comment;
}

namespace {

// Cursor over the certificate text with the few token readers the format needs.
struct Reader {
    // Held by reference, so the text and the error string must outlive the cursor.
    const std::string& d;
    size_t pos = 0;
    std::string& err;

    // Returns false so that a caller can record the message and leave in one statement.
    bool fail(const std::string& msg) {
        err = "malformed certificate: " + msg;
        return false;
    }
    // Takes digits only: no sign and no leading blanks, so separators have to be consumed with
    // expect.
    bool number(uint64_t& out, const char* what) {
        if (pos >= d.size() || d[pos] < '0' || d[pos] > '9')
            return fail(std::string("expected a number for ") + what);
        out = 0;
        while (pos < d.size() && d[pos] >= '0' && d[pos] <= '9') {
            out = out * 10 + static_cast<uint64_t>(d[pos++] - '0');
            // Tested after each digit, so out is below 2^32 before the next multiplication and
            // cannot overflow 64 bits.
            if (out > 0xffffffffULL) return fail(std::string("number too large for ") + what);
        }
        return true;
    }
    bool expect(char c, const char* what) {
        if (pos >= d.size() || d[pos] != c) return fail(std::string("expected ") + what);
        ++pos;
        return true;
    }
    // Inverse of put_number: the bytes 172 and 2 give 44 + 2 * 128 = 300. At most five bytes are
    // taken.
    bool binary_number(uint32_t& out) {
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            if (pos >= d.size()) return fail("binary gate list truncated");
            if (shift > 28) return fail("binary number longer than 32 bits");
            unsigned char b = static_cast<unsigned char>(d[pos++]);
            value |= uint64_t(b & 127) << shift;
            if (!(b & 128)) break;
        }
        // Five groups carry 35 bits, so the fifth byte can still push the value past 32 bits.
        if (value > 0xffffffffULL) return fail("binary number longer than 32 bits");
        out = static_cast<uint32_t>(value);
        return true;
    }
};

}  // namespace

// The result is reset first and filled as parsing goes on, so after a false return it may be
// partly filled and should not be used.
bool read_aiger(const std::string& data, AigFile& file, std::string& err) {
    file = AigFile();
    Reader r{data, 0, err};
    bool binary;
    if (data.compare(0, 4, "aag ") == 0) {
        binary = false;
    } else if (data.compare(0, 4, "aig ") == 0) {
        binary = true;
    } else {
        return r.fail("expected the header \"aag M I L O A\" or \"aig M I L O A\"");
    }
    r.pos = 4;
    uint64_t M, I, L, O, A;
    if (!r.number(M, "M") || !r.expect(' ', "a space") || !r.number(I, "I") ||
        !r.expect(' ', "a space") || !r.number(L, "L") || !r.expect(' ', "a space") ||
        !r.number(O, "O") || !r.expect(' ', "a space") || !r.number(A, "A"))
        return false;
    while (r.pos < data.size() && data[r.pos] == ' ') ++r.pos;  // AIGER 1.9 extras are not read
    if (r.pos < data.size() && data[r.pos] != '\n') return r.fail("header has more fields than M I L O A");
    if (!r.expect('\n', "the end of the header line")) return false;
    if (L != 0) return r.fail("latches are not allowed in a certificate");
    // The header numbers are below 2^32 and held in 64 bits, so I + A cannot wrap here.
    if (M < I + A) return r.fail("M is smaller than I + A");
    if (binary && M != I + A) return r.fail("binary AIGER needs M = I + A");
    file.max_var = static_cast<uint32_t>(M);
    auto lit_ok = [&](uint64_t lit) { return lit <= 2 * M + 1; };
    for (uint64_t k = 0; k < I; ++k) {
        if (binary) {
            file.inputs.push_back(static_cast<uint32_t>(2 * (k + 1)));
            continue;
        }
        uint64_t lit;
        if (!r.number(lit, "an input") || !r.expect('\n', "the end of an input line")) return false;
        // An input must be a plain variable: 0 and 1 are constants and an odd literal is a
        // complement.
        if (lit < 2 || (lit & 1) || !lit_ok(lit)) return r.fail("bad input literal " + std::to_string(lit));
        file.inputs.push_back(static_cast<uint32_t>(lit));
    }
    for (uint64_t k = 0; k < O; ++k) {
        uint64_t lit;
        if (!r.number(lit, "an output") || !r.expect('\n', "the end of an output line")) return false;
        if (!lit_ok(lit)) return r.fail("output literal " + std::to_string(lit) + " above 2M+1");
        file.outputs.push_back(static_cast<uint32_t>(lit));
    }
    for (uint64_t k = 0; k < A; ++k) {
        uint32_t lhs, r0, r1;
        if (binary) {
            uint32_t d0, d1;
            lhs = static_cast<uint32_t>(2 * (I + k + 1));
            if (!r.binary_number(d0) || !r.binary_number(d1)) return false;
            // d0 is checked against lhs before the subtraction in the second test, which would
            // otherwise wrap. A zero d0 would make the gate read itself. For lhs 6, deltas 2 and 2
            // give r0 = 4 and r1 = 2.
            if (d0 > lhs || d1 > lhs - d0 || d0 == 0) return r.fail("bad binary gate deltas");
            r0 = lhs - d0;
            r1 = r0 - d1;
        } else {
            uint64_t a, b, c;
            if (!r.number(a, "a gate") || !r.expect(' ', "a space") || !r.number(b, "a gate input") ||
                !r.expect(' ', "a space") || !r.number(c, "a gate input") ||
                !r.expect('\n', "the end of a gate line"))
                return false;
            // Text gates may come in any order, so only the ranges and the even left side are
            // checked here. Double definitions, undefined variables and cycles are left to
            // check_certificate.
            if (a < 2 || (a & 1) || !lit_ok(a) || !lit_ok(b) || !lit_ok(c))
                return r.fail("bad gate line " + std::to_string(a) + " " + std::to_string(b) +
                              " " + std::to_string(c));
            lhs = static_cast<uint32_t>(a);
            r0 = static_cast<uint32_t>(b);
            r1 = static_cast<uint32_t>(c);
        }
        file.and_lhs.push_back(lhs);
        file.and_rhs0.push_back(r0);
        file.and_rhs1.push_back(r1);
    }
    file.input_names.assign(I, 0);
    file.output_names.assign(O, 0);
    // Symbol table, then an optional comment section.
    while (r.pos < data.size()) {
        char kind = data[r.pos];
        if (kind == 'c') break;
        if (kind != 'i' && kind != 'o') {
            if (kind == 'l') return r.fail("latch symbol in a certificate without latches");
            return r.fail("unexpected text after the gates");
        }
        ++r.pos;
        uint64_t idx, var;
        if (!r.number(idx, "a symbol index") || !r.expect(' ', "a space after the symbol index"))
            return false;
        size_t start = r.pos;
        size_t end = data.find('\n', start);
        if (end == std::string::npos) return r.fail("symbol line not ended by a newline");
        std::string name = data.substr(start, end - start);
        r.pos = end + 1;
        long long v = 0;
        // At most ten characters, enough for 2147483647, so atoll cannot overflow before the range
        // test below.
        bool ok = !name.empty() && name.size() < 11;
        for (char ch : name) ok = ok && ch >= '0' && ch <= '9';
        if (ok) v = std::atoll(name.c_str());
        if (!ok || v <= 0 || v > 2147483647LL)
            return r.fail("symbol '" + name + "' is not a QDIMACS variable number");
        var = static_cast<uint64_t>(v);
        std::vector<int>& names = kind == 'i' ? file.input_names : file.output_names;
        if (idx >= names.size())
            return r.fail(std::string("symbol for ") + (kind == 'i' ? "input " : "output ") +
                          std::to_string(idx) + ", which does not exist");
        // Zero marks a name not yet set, which is why a symbol of value 0 is refused above.
        if (names[idx]) return r.fail("two symbols for one " + std::string(kind == 'i' ? "input" : "output"));
        names[idx] = static_cast<int>(var);
    }
    return true;
}

}  // namespace qbfcert
