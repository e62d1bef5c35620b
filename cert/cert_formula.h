// QDIMACS reading for the certificate tools (qbfcert, qrpcheck): the prefix as (type, level)
// per variable and the clauses as read, with a strict reader that refuses anything it cannot
// interpret plainly. Kept apart from the solvers' readers on purpose: a fault in a solver's
// reader must not hide in the tools that check its proofs.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qbfcert {

enum QuantType { EXISTS = 0, FORALL = 1 };

struct Formula {
    int num_vars = 0;
    int num_clauses_header = 0;
    // Indexed by variable (entry 0 unused). Unquantified variables are existential, level 0.
    std::vector<int> qtype;
    std::vector<int> level;
    std::vector<bool> quantified;
    // Clauses exactly as written (duplicates and tautologies kept); an empty vector is the
    // empty clause.
    std::vector<std::vector<int>> clauses;
    int max_level = 0;
};

// Parses one whole integer token; false when the token is not a plain decimal number.
inline bool parse_int_token(std::string_view tok, long long& out) {
    if (tok.empty()) return false;
    size_t i = (tok[0] == '-' || tok[0] == '+') ? 1 : 0;
    if (i >= tok.size()) return false;
    long long v = 0;
    for (; i < tok.size(); ++i) {
        if (tok[i] < '0' || tok[i] > '9') return false;
        v = v * 10 + (tok[i] - '0');
        if (v > 2147483647LL) return false;
    }
    out = tok[0] == '-' ? -v : v;
    return true;
}

// Reads QDIMACS: "c" lines, one "p cnf V C" header, "a"/"e" lines ending in 0, clauses ending
// in 0 (they may span lines; a lone 0 is the empty clause). The first quantifier block opens
// level 0 when existential and level 1 when universal (unquantified variables are existential
// at level 0); a block of the same type as the one before shares its level. Returns false and
// sets err on input it does not accept.
inline bool read_qdimacs(std::istream& in, Formula& f, std::string& err) {
    f = Formula();
    std::string line;
    bool header = false;
    bool clauses_started = false;
    int cur_type = EXISTS;
    int cur_level = 0;
    std::vector<int> pending;  // literals of a clause not yet closed by 0
    bool in_clause = false;
    int lineno = 0;
    auto fail = [&](const std::string& msg) {
        err = "line " + std::to_string(lineno) + ": " + msg;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineno;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream ls(line);
        std::vector<std::string> toks((std::istream_iterator<std::string>(ls)),
                                      std::istream_iterator<std::string>());
        if (toks.empty()) continue;
        if (toks[0] == "c" || toks[0][0] == 'c') {
            if (in_clause) return fail("comment inside a clause");
            continue;
        }
        if (toks[0] == "p") {
            if (header) return fail("second header line");
            long long n, m;
            if (toks.size() != 4 || toks[1] != "cnf" || !parse_int_token(toks[2], n) ||
                !parse_int_token(toks[3], m) || n < 0 || m < 0)
                return fail("malformed header, expected \"p cnf VARS CLAUSES\"");
            header = true;
            f.num_vars = static_cast<int>(n);
            f.num_clauses_header = static_cast<int>(m);
            f.qtype.assign(f.num_vars + 1, EXISTS);
            f.level.assign(f.num_vars + 1, 0);
            f.quantified.assign(f.num_vars + 1, false);
            continue;
        }
        if (!header) return fail("content before the header");
        if (toks[0] == "a" || toks[0] == "e") {
            if (clauses_started || in_clause) return fail("quantifier line after clauses");
            if (toks.back() != "0") return fail("quantifier line does not end in 0");
            int type = toks[0] == "a" ? FORALL : EXISTS;
            if (toks.size() > 2 && type != cur_type) {
                ++cur_level;
                cur_type = type;
            }
            for (size_t i = 1; i + 1 < toks.size(); ++i) {
                long long v;
                if (!parse_int_token(toks[i], v)) return fail("bad token '" + toks[i] + "'");
                if (v <= 0 || v > f.num_vars)
                    return fail("variable " + toks[i] + " out of range in quantifier line");
                if (f.quantified[v]) return fail("variable " + toks[i] + " quantified twice");
                f.quantified[v] = true;
                f.qtype[v] = type;
                f.level[v] = cur_level;
                f.max_level = std::max(f.max_level, cur_level);
            }
            continue;
        }
        clauses_started = true;
        for (const std::string& tok : toks) {
            long long v;
            if (!parse_int_token(tok, v)) return fail("bad token '" + tok + "'");
            if (v == 0) {
                f.clauses.push_back(pending);
                pending.clear();
                in_clause = false;
                continue;
            }
            if (std::llabs(v) > f.num_vars)
                return fail("literal " + tok + " out of range");
            pending.push_back(static_cast<int>(v));
            in_clause = true;
        }
    }
    if (!header) {
        lineno = 0;
        return fail("no header line");
    }
    if (in_clause) return fail("last clause does not end in 0");
    return true;
}

// True when the clause holds some variable in both signs.
inline bool is_tautology(const std::vector<int>& clause) {
    for (size_t i = 0; i < clause.size(); ++i)
        for (size_t j = i + 1; j < clause.size(); ++j)
            if (clause[i] == -clause[j]) return true;
    return false;
}

// The clause as a sorted set of distinct literals.
inline std::vector<int> literal_set(std::vector<int> clause) {
    std::sort(clause.begin(), clause.end());
    clause.erase(std::unique(clause.begin(), clause.end()), clause.end());
    return clause;
}

}  // namespace qbfcert
