// Tests of the proof checker on hand-made proofs: valid ones of every step kind must be
// accepted, and each kind of faulty step must be rejected with its reason and step id.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qrp_checker.h"

namespace {

using qbfcert::Formula;
using qbfcert::ProofChecker;
using qbfcert::Trace;
using qbfcert::Verdict;

// Takes one formula and one trace, both as in-memory text, through reading, parsing and checking,
// and returns the verdict. A trace that does not parse also ends up as a verdict, carrying the
// parser's message and step, so the tests below compare malformed and unsound proofs in the same
// way.
Verdict check(const std::string& formula, const std::string& trace, bool long_dist) {
    Formula f;
    std::string err;
    std::istringstream in(formula);
    // A formula that cannot be read is a mistake in the test itself. EXPECT records it with the
    // reader's message but does not stop the function, so the check still runs on whatever was
    // read.
    EXPECT_TRUE(qbfcert::read_qdimacs(in, f, err)) << err;
    Trace tr;
    uint32_t at = 0;
    Verdict v;
    if (!qbfcert::parse_trace(trace, tr, err, at)) {
        v.reason = err;
        v.step = at;
        return v;
    }
    ProofChecker checker(f, long_dist);
    return checker.check(tr);
}

// Writes n in base 128, lowest seven bits first, with the top bit set on each byte except the
// last. For example 300 gives 0xAC (44 with the top bit) and then 0x02, while 127 still fits in
// one byte. Zero gives a single zero byte, which is what ends the lists in a binary trace.
void put_number(std::string& out, uint32_t n) {
    while (n >= 128) {
        out += static_cast<char>((n & 127) | 128);
        n >>= 7;
    }
    out += static_cast<char>(n);
}

// Re-encodes a QRP text trace in BQRP, so that every proof below is also checked in binary.
std::string to_bqrp(const std::string& qrp) {
    // Works line by line on the tokens and assumes a well-formed trace: std::stoul and std::stol
    // throw on a token that is not a number, and a step line must hold the 0 that ends its
    // literals.
    std::istringstream in(qrp);
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<std::string> t;
        std::string tok;
        while (ls >> tok) t.push_back(tok);
        if (t.empty()) continue;
        if (t[0] == "p") {
            // The counts stay decimal text in the binary header, and a zero byte takes the place
            // of the newline.
            out += "p bqrp " + t[2] + " " + t[3];
            out += '\0';
        } else if (t[0] == "r") {
            // A leading zero byte tells result and scope records apart from steps, which start
            // directly with their id. This works because no step in the table uses id 0.
            out += '\0';
            // The result line is copied verbatim with its newline, so a longer answer such as "r s
            // cnf 0 2 2" passes through unchanged.
            out += line + "\n";
        } else if (t[0] == "e" || t[0] == "a") {
            out += '\0';
            out += t[0];
            // The loop includes the closing 0 of the text line, and that token becomes the
            // terminating zero byte: "a 1 0" turns into 00, 'a', 01, 00.
            for (size_t i = 1; i < t.size(); ++i) put_number(out, std::stoul(t[i]));
        } else {
            size_t i = 0;
            put_number(out, std::stoul(t[i++]));
            // Stops at the first 0, which ends the literals and not the step. An empty literal
            // list, as in "3 0 1 2 0", skips the loop entirely.
            for (; t[i] != "0"; ++i) {
                long lit = std::stol(t[i]);
                // The sign goes into the lowest bit: 2 becomes 4 and -2 becomes 5. The smallest
                // code is 2, for literal 1, so no literal can be mistaken for the terminating
                // zero.
                put_number(out, static_cast<uint32_t>(lit > 0 ? 2 * lit : -2 * lit + 1));
            }
            // Ends the literals; the next loop steps over the text 0 and writes the antecedents
            // together with their own closing 0. The whole step "3 0 1 2 0" becomes 03 00 01 02
            // 00.
            out += '\0';
            for (++i; i < t.size(); ++i) put_number(out, std::stoul(t[i]));
        }
    }
    return out;
}

// Formulas the proofs refer to.
const char* kForallExists =  // forall 1 exists 2: (1 2) (1 -2), false
    "p cnf 2 2\na 1 0\ne 2 0\n1 2 0\n1 -2 0\n";
// The cubes (1 -2) and (-1 2) each have a literal in both clauses. Dropping the existential 2
// leaves (1) and (-1), which resolve on the universal 1 to the empty cube. The cube (1) alone
// misses (-1 -2), which one of the rejected cases relies on.
const char* kXorGame =  // forall 1 exists 2: (1 2) (-1 -2), true (2 = -1)
    "p cnf 2 2\na 1 0\ne 2 0\n1 2 0\n-1 -2 0\n";
// Resolving (1 2) with (-1 -2) clashes on both variables, so whichever is taken as pivot, the
// other would remain as a complementary pair.
const char* kTwoExists =  // exists 1 2: all four clauses, false
    "p cnf 2 4\ne 1 2 0\n1 2 0\n-1 -2 0\n1 -2 0\n-1 2 0\n";
// Resolving the two clauses on 1 leaves both 2 and -2. Long-distance resolution allows that merge
// here because the universal 2 is quantified inside the pivot 1.
const char* kLongDist =  // exists 1 forall 2 exists 3: (1 2 3) (-1 -2 3), true
    "p cnf 3 2\ne 1 0\na 2 0\ne 3 0\n1 2 3 0\n-1 -2 3 0\n";
// The literal 1 alone can be reached in two ways: as the clause left after reducing the universal
// 2, and as an initial cube that satisfies (1 2). Only the cube may then drop the existential 1.
const char* kReducedOriginal =  // exists 1 forall 2: (1 2), true
    "p cnf 2 1\ne 1 0\na 2 0\n1 2 0\n";
const char* kExistsForallExists =  // exists 1 forall 2 exists 3: (1 2 3), true
    "p cnf 3 1\ne 1 0\na 2 0\ne 3 0\n1 2 3 0\n";
// The one-literal step (1) is both the input clause and a cube covering it. The following
// reduction to the empty set is valid only for the cube, since 1 is existential.
const char* kUnit =  // exists 1: (1), true
    "p cnf 1 1\ne 1 0\n1 0\n";

// One proof with its expected verdict. A trace step lists its id, its literals, 0, its antecedents
// and 0: no antecedents means an input clause or initial cube, one means a reduction and two a
// resolution.
struct Case {
    const char* name;
    const char* formula;
    const char* trace;
    // Set in just two cases, one merge inside the pivot and one outside it, to show that the
    // option permits the first and still refuses the second.
    bool long_dist;
    bool accepted;
    const char* reason;  // part of the rejection reason
    // Id of the step blamed for a rejection. It is 0 when the header or a scope is at fault, and
    // the last step read when the result line is wrong or absent. Accepted cases leave it at 0,
    // and it is not compared for them.
    uint32_t step;
};

// Most rejected traces are valid up to the step under test, so the expected reason and id pin down
// one rule. Names must stay distinct after case_name has replaced their punctuation, because the
// test framework refuses duplicate parameter names.
const Case kCases[] = {
    // Valid proofs.
    {"resolution with reduction in one step", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 1 -2 0 0\n3 0 1 2 0\nr UNSAT\n", false, true, "", 0},
    {"resolution then reduction", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 1 -2 0 0\n3 1 0 1 2 0\n4 0 3 0\nr UNSAT\n", false,
     true, "", 0},
    {"cube proof from cover sets", kXorGame,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 -1 -2 0 0\n"
     "3 1 -2 0 0\n4 1 0 3 0\n5 -1 2 0 0\n6 -1 0 5 0\n7 0 4 6 0\nr SAT\n",
     false, true, "", 0},
    {"reduced original written twice", kReducedOriginal,
     "p qrp 2 1\ne 1 0\na 2 0\n1 1 2 0 0\n2 1 0 1 0\n3 1 0 0\n4 0 3 0\nr SAT\n", false, true, "",
     0},
    {"input clause that is also an initial cube", kUnit,
     "p qrp 1 1\ne 1 0\n1 1 0 0\n2 0 1 0\nr SAT\n", false, true, "", 0},
    {"empty input clause", "p cnf 1 2\n1 0\n0\n", "p qrp 1 2\n1 1 0 0\n2 0 0\nr UNSAT\n", false,
     true, "", 0},
    {"no clauses: empty initial cube", "p cnf 0 0\n", "p qrp 0 0\n1 0 0\nr SAT\n", false, true,
     "", 0},
    {"free variable outermost", "p cnf 2 2\na 2 0\n1 2 0\n1 -2 0\n",
     "p qrp 2 2\na 2 0\n1 1 2 0 0\n2 1 -2 0 0\n3 1 0 1 0\n4 1 0 0\n5 0 4 0\nr SAT\n", false,
     true, "", 0},
    {"long-distance merge inside the pivot", kLongDist,
     "p qrp 3 2\ne 1 0\na 2 0\ne 3 0\n1 1 2 3 0 0\n2 -1 -2 3 0 0\n3 2 -2 3 0 1 2 0\n"
     "4 3 0 0\n5 0 4 0\nr SAT\n",
     true, true, "", 0},
    {"QDIMACS answer as result", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 1 -2 0 0\n3 0 1 2 0\nr s cnf 0 2 2\n", false, true,
     "", 0},

    // Faulty input steps.
    {"input clause not in the formula", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 2 0 0\nr UNSAT\n", false, false, "no clause of the formula", 1},
    {"tautology written as input clause", "p cnf 1 1\n1 -1 0\n",
     "p qrp 1 1\n1 1 -1 0 0\nr SAT\n", false, false, "complementary pair", 1},
    {"initial cube misses a clause", kXorGame,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 -1 -2 0 0\n3 1 0 0\nr SAT\n", false, false,
     "leaves the clause (-1 -2 0) of the formula without a literal", 3},

    // Faulty reductions.
    {"clause reduction of a universal with an existential inside", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 1 -2 0 0\n3 2 0 1 0\nr UNSAT\n", false, false,
     "drops the literal 1", 3},
    // (1 2 3) is an input clause and an initial cube at once; neither kind may drop 1 (as a
    // cube, 2 depends on 1 through their common clause).
    {"clause reduction of an existential", kExistsForallExists,
     "p qrp 3 1\ne 1 0\na 2 0\ne 3 0\n1 1 2 3 0 0\n2 2 3 0 1 0\nr UNSAT\n", false, false,
     "drops the existential literal 1", 2},
    {"cube reduction of a universal", kXorGame,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 -1 -2 0 0\n3 1 -2 0 0\n4 -2 0 3 0\nr SAT\n", false,
     false, "drops the universal literal 1", 4},
    {"reduction adds a literal", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 1 2 -1 0 1 0\nr UNSAT\n", false, false,
     "holds the literal -1", 2},

    // Faulty resolutions.
    {"two clashing variables", kTwoExists,
     "p qrp 2 4\ne 1 2 0\n1 1 2 0 0\n2 -1 -2 0 0\n3 0 1 2 0\nr UNSAT\n", false, false,
     "clashes on two existential variables", 3},
    {"clause resolution on a universal", kXorGame,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 -1 -2 0 0\n3 2 -2 0 1 2 0\nr UNSAT\n", false, false,
     "clashes on the pivot", 3},
    {"no clashing pivot", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 1 -2 0 0\n3 1 2 0 1 1 0\nr UNSAT\n", false, false,
     "has no clashing existential pivot", 3},
    {"resolvent keeps the pivot", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 1 -2 0 0\n3 1 2 0 1 2 0\nr UNSAT\n", false, false,
     "holds the literal 2", 3},
    {"cube resolution on an existential", kReducedOriginal,
     "p qrp 2 1\ne 1 0\na 2 0\n1 1 2 0 0\n2 1 0 0\n3 -1 2 0 0\n4 2 0 2 3 0\nr SAT\n", false,
     false, "as a cube resolution it has no clashing universal pivot", 4},
    {"cube resolution clashing also on an existential", kXorGame,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 -1 -2 0 0\n3 1 -2 0 0\n4 -1 2 0 0\n"
     "5 -2 2 0 3 4 0\nr SAT\n",
     false, false, "clashes on the pivot 1 and on the existential 2", 5},
    {"clause resolved with a cube", kXorGame,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 -1 -2 0 0\n3 1 -2 0 0\n4 1 0 3 0\n5 2 0 1 4 0\n"
     "r SAT\n",
     false, false, "resolves a clause with a cube", 5},
    {"long-distance merge without the option", kLongDist,
     "p qrp 3 2\ne 1 0\na 2 0\ne 3 0\n1 1 2 3 0 0\n2 -1 -2 3 0 0\n3 2 -2 3 0 1 2 0\nr SAT\n",
     false, false, "long-distance resolution is not enabled", 3},
    {"long-distance merge outside the pivot", kXorGame,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 -1 -2 0 0\n3 1 -1 0 1 2 0\nr SAT\n", true, false,
     "quantified outside the pivot 2", 3},
    {"more than two antecedents", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 1 -2 0 0\n3 0 1 2 1 0\nr UNSAT\n", false, false,
     "more than two antecedents", 3},

    // Faulty structure and results.
    {"antecedent defined later", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n3 0 1 2 0\n2 1 -2 0 0\nr UNSAT\n", false, false,
     "antecedent 2 is not an earlier step", 3},
    {"id used twice", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n1 1 -2 0 0\nr UNSAT\n", false, false,
     "step id used twice", 1},
    {"duplicate literal", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 2 0 0\nr UNSAT\n", false, false, "duplicate literal 2", 1},
    {"literal out of range", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 3 0 0\nr UNSAT\n", false, false, "literal 3 out of range", 1},
    {"result SAT with the empty clause", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 1 -2 0 0\n3 0 1 2 0\nr SAT\n", false, false,
     "result is SAT but the empty clause is derived", 3},
    {"result UNSAT without the empty clause", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 1 -2 0 0\nr UNSAT\n", false, false,
     "no empty clause is derived", 2},
    {"result UNKNOWN", kForallExists, "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\nr UNKNOWN\n", false,
     false, "result is UNKNOWN", 1},
    {"no result line", kForallExists,
     "p qrp 2 2\na 1 0\ne 2 0\n1 1 2 0 0\n2 1 -2 0 0\n3 0 1 2 0\n", false, false,
     "no result line", 3},
    {"header differs from the formula", kForallExists, "p qrp 2 3\nr UNSAT\n", false, false,
     "header does not match", 0},
    {"scope differs from the formula", kForallExists, "p qrp 2 2\ne 1 0\ne 2 0\nr UNSAT\n", false,
     false, "scope of variable 1 differs", 0},
};

class ProofCases : public ::testing::TestWithParam<Case> {};

// Runs each case first as text and then re-encoded, with the same expectations, so both readers
// have to lead to the same verdict, reason and step id.
TEST_P(ProofCases, TextAndBinary) {
    const Case& c = GetParam();
    for (bool binary : {false, true}) {
        std::string trace = binary ? to_bqrp(c.trace) : c.trace;
        Verdict v = check(c.formula, trace, c.long_dist);
        EXPECT_EQ(v.accepted, c.accepted) << (binary ? "BQRP: " : "QRP: ") << v.reason;
        if (!c.accepted) {
            // Matches a fragment, so the rest of the wording may change freely. An empty fragment
            // would match any reason, so a rejected case needs a real one.
            EXPECT_NE(v.reason.find(c.reason), std::string::npos)
                << (binary ? "BQRP: " : "QRP: ") << "reason: " << v.reason;
            EXPECT_EQ(v.step, c.step) << (binary ? "BQRP: " : "QRP: ") << v.reason;
        }
    }
}

// Test names may hold only letters, digits and underscores, so every other character becomes an
// underscore: "no clauses: empty initial cube" becomes "no_clauses__empty_initial_cube".
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p)
        n += (isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return n;
}

INSTANTIATE_TEST_SUITE_P(Checker, ProofCases, ::testing::ValuesIn(kCases), case_name);

// Text lines the reader must refuse rather than guess at.
TEST(Qrp, MalformedText) {
    // Each trace has one defect. In the first, the only 0 of the step "1 1 2 0" closes the
    // literals, leaving the antecedent list open.
    struct {
        const char* trace;
        const char* reason;
    } cases[] = {
        {"p qrp 2 2\n1 1 2 0\nr UNSAT\n", "antecedent list not ended"},
        {"p qrp 2 2\n1 1 x 0 0\nr UNSAT\n", "bad literal 'x'"},
        {"1 1 2 0 0\nr UNSAT\n", "expected the header"},
        {"p qrp 2 2\na 1\nr UNSAT\n", "scope line does not end in 0"},
    };
    // These traces run as text only, since to_bqrp expects well-formed lines and would throw on a
    // token such as "x".
    for (const auto& c : cases) {
        Verdict v = check(kForallExists, c.trace, false);
        EXPECT_FALSE(v.accepted) << c.trace;
        EXPECT_NE(v.reason.find(c.reason), std::string::npos) << c.trace << " -> " << v.reason;
    }
}

// Binary numbers of more than one byte: ids 127, 128 and 300 written by hand.
TEST(Bqrp, MultiByteNumbers) {
    // Zero bytes are appended as separate characters because a std::string built from a literal
    // stops at the first zero byte.
    std::string t = std::string("p bqrp 2 2") + '\0';
    t += '\0' + std::string("a") + '\x01' + '\0';
    t += '\0' + std::string("e") + '\x02' + '\0';
    t += std::string("\x7f") + '\x02' + '\x04' + '\0' + '\0';                  // 127: 1 2
    t += std::string("\x80\x01") + '\x02' + '\x05' + '\0' + '\0';              // 128: 1 -2
    // Step 300 has no literals and names 127 and 128 as antecedents. Resolving (1 2) with (1 -2)
    // on 2 leaves the universal 1, which the same step reduces away, giving the empty clause.
    t += std::string("\xac\x02") + '\0' + '\x7f' + std::string("\x80\x01") + '\0';  // 300
    t += '\0' + std::string("r UNSAT\n");
    Verdict v = check(kForallExists, t, false);
    EXPECT_TRUE(v.accepted) << v.reason << " step " << v.step;

    // The same with the last antecedent cut short: a number whose last byte is missing.
    std::string cut = t.substr(0, t.find(std::string("\x80\x01") + '\0' + '\0' + "r"));
    // The search pattern includes the two zero bytes and the "r" that follow the antecedent, so it
    // skips the earlier 128 used as a step id. The lone 0x80 announces a further byte, but the
    // data ends there.
    cut += '\x80';
    v = check(kForallExists, cut, false);
    EXPECT_FALSE(v.accepted);
    EXPECT_NE(v.reason.find("truncated number"), std::string::npos) << v.reason;
}

}  // namespace
