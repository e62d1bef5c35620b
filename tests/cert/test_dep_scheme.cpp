// The standard dependency scheme of qrpcheck and qbfcert: hand-made cases, and on random
// formulas the union-find answers against the definition searched clause by clause.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dep_scheme.h"

namespace {

using qbfcert::Formula;
using qbfcert::StdDependencies;

// A parse failure is recorded with EXPECT_TRUE, which does not stop the test, so the caller still
// receives f in whatever state the reader left it.
Formula read(const std::string& text) {
    Formula f;
    std::string err;
    std::istringstream in(text);
    EXPECT_TRUE(qbfcert::read_qdimacs(in, f, err)) << err;
    return f;
}

// One expectation: depends is the answer wanted from d.depends(x, y), that is, whether y depends
// on x. The order matters, since swapping x and y asks a different question.
struct Case {
    const char* name;
    const char* formula;
    int x, y;
    bool depends;
};

// The outer-existential case has prefix e1 a2 e3 and clauses {1, 2} and {-1, 3}. They share only
// variable 1, which lies outside x = 2, so 3 does not depend on 2. With a 1 and e 2 3 instead, {1,
// 2} and {-2, 3} are linked by 2, which is deeper than 1, so 3 depends on 1.
TEST(DepScheme, HandMadeCases) {
    const Case cases[] = {
        {"same clause", "p cnf 2 1\na 1 0\ne 2 0\n1 2 0\n", 1, 2, true},
        {"no common clause", "p cnf 3 2\na 1 0\ne 2 3 0\n1 3 0\n2 0\n", 1, 2, false},
        {"chain through a deeper existential", "p cnf 3 2\na 1 0\ne 2 3 0\n1 2 0\n-2 3 0\n", 1, 3, true},
        {"chain through an outer existential does not count",
         "p cnf 3 2\ne 1 0\na 2 0\ne 3 0\n1 2 0\n-1 3 0\n", 2, 3, false},
        {"existential before a universal", "p cnf 3 2\ne 1 0\na 2 0\ne 3 0\n1 3 0\n-3 2 0\n", 1, 2, true},
        {"trailing universal literals are reduced first", "p cnf 2 1\ne 1 0\na 2 0\n1 2 0\n", 1, 2, false},
        {"tautologies are left out", "p cnf 3 1\na 1 0\ne 2 3 0\n1 2 -2 0\n", 1, 2, false},
        {"same type never depends", "p cnf 2 1\ne 1 0\ne 2 0\n1 2 0\n", 1, 2, false},
        {"inner variable never counts as before", "p cnf 2 1\na 1 0\ne 2 0\n1 2 0\n", 2, 1, false},
    };
    for (const Case& c : cases) {
        Formula f = read(c.formula);
        StdDependencies d(f);
        EXPECT_EQ(d.depends(c.x, c.y), c.depends) << c.name;
    }
}

// y depends on x by the definition: a search over clauses from those holding x, stepping
// through shared existentials deeper than x, reaching a clause that holds y.
bool by_definition(const Formula& f, const std::vector<std::vector<int>>& clauses, int x, int y) {
    // The level test also covers x == y, since equal levels give false.
    if (f.level[y] <= f.level[x] || f.qtype[x] == f.qtype[y]) return false;
    auto holds = [](const std::vector<int>& c, int v) {
        for (int lit : c)
            if (std::abs(lit) == v) return true;
        return false;
    };
    std::vector<bool> seen(clauses.size(), false);
    std::vector<size_t> todo;
    for (size_t i = 0; i < clauses.size(); ++i)
        if (holds(clauses[i], x)) {
            seen[i] = true;
            todo.push_back(i);
        }
    while (!todo.empty()) {
        size_t i = todo.back();
        todo.pop_back();
        if (holds(clauses[i], y)) return true;
        for (int lit : clauses[i]) {
            int z = std::abs(lit);
            // Only an existential strictly deeper than x may link two clauses; this also keeps x
            // itself from acting as a link.
            if (f.qtype[z] != qbfcert::EXISTS || f.level[z] <= f.level[x]) continue;
            for (size_t j = 0; j < clauses.size(); ++j)
                if (!seen[j] && holds(clauses[j], z)) {
                    seen[j] = true;
                    todo.push_back(j);
                }
        }
    }
    return false;
}

TEST(DepScheme, AgreesWithTheDefinitionOnRandomFormulas) {
    // The fixed seed gives the same 300 formulas on every run, so a failure can be repeated.
    uint64_t state = 12345;
    auto next = [&](uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of a generator modulo 2^64 have short periods, so the result is taken from
        // the high bits.
        return (state >> 33) % bound;
    };
    for (int round = 0; round < 300; ++round) {
        int n = 3 + static_cast<int>(next(12));
        int blocks = 1 + static_cast<int>(next(5));
        std::ostringstream text;
        int m = 1 + static_cast<int>(next(3 * n));
        text << "p cnf " << n << " " << m << "\n";
        bool universal = next(2) == 0;
        int v = 1;
        for (int b = 0; b < blocks && v <= n; ++b, universal = !universal) {
            text << (universal ? "a" : "e");
            // The last block takes every variable still left, so none stays unquantified. With n =
            // 10 and earlier blocks of 2 and 3, it gets 5.
            int size = b + 1 == blocks ? n - v + 1 : 1 + static_cast<int>(next(3));
            for (int k = 0; k < size && v <= n; ++k) text << " " << v++;
            text << " 0\n";
        }
        for (int c = 0; c < m; ++c) {
            int len = 1 + static_cast<int>(next(4));
            for (int k = 0; k < len; ++k) {
                // Variables are drawn with repetition, so duplicate literals and tautologies occur
                // and the filtering below is exercised.
                int var = 1 + static_cast<int>(next(n));
                text << (next(2) ? var : -var) << " ";
            }
            text << "0\n";
        }
        Formula f = read(text.str());
        // The clauses as the scheme sees them: tautologies out, trailing universals reduced.
        std::vector<std::vector<int>> clauses;
        for (const auto& c : f.clauses) {
            if (qbfcert::is_tautology(c)) continue;
            // Stays at -1 when the clause has no existential; its universals are then all dropped,
            // leaving an empty clause that holds no variable.
            int max_exist = -1;
            for (int lit : c)
                if (f.qtype[std::abs(lit)] == qbfcert::EXISTS) max_exist = std::max(max_exist, f.level[std::abs(lit)]);
            std::vector<int> kept;
            for (int lit : c)
                if (f.qtype[std::abs(lit)] == qbfcert::EXISTS || f.level[std::abs(lit)] < max_exist)
                    kept.push_back(lit);
            clauses.push_back(kept);
        }
        StdDependencies d(f);
        for (int x = 1; x <= n; ++x)
            for (int y = 1; y <= n; ++y)
                ASSERT_EQ(d.depends(x, y), by_definition(f, clauses, x, y))
                    << "x " << x << " y " << y << " in\n" << text.str();
        // The batched form: for x and a random set of variables of the other type, whether
        // one of them depends on x, also with the marks of another level made in between.
        for (int x = 1; x <= n; ++x) {
            std::vector<int> ys;
            bool expect = false;
            for (int y = 1; y <= n; ++y)
                if (f.qtype[y] != f.qtype[x] && next(2)) {
                    ys.push_back(y);
                    expect = expect || by_definition(f, clauses, x, y);
                }
            // The marks of this optional first call must not leak into the answer: has_marked(x)
            // is expected to reflect only the call that follows, made for the level of x.
            if (next(2)) d.mark_dependents(f.level[1 + static_cast<int>(next(n))], ys.data(), ys.size());
            d.mark_dependents(f.level[x], ys.data(), ys.size());
            ASSERT_EQ(d.has_marked(x), expect) << "x " << x << " in\n" << text.str();
        }
    }
}

}  // namespace
