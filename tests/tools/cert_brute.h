// Brute-force check of an ASCII AIGER certificate for the evaluator (qbf_eval --cert): every
// function reads only inputs quantified before its variable, and for every assignment of the
// variables of the other type the matrix under the functions is true (Skolem functions, for
// existential variables) or false (Herbrand functions, for universal ones). For small
// formulas only; it shares no code with the certificate tools it checks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "qdimacs_formula.h"

namespace qbf_tools {

// 10: proves the formula true, 20: false, 1: it does not hold or cannot be read (why).
inline int brute_check_certificate(const Formula& f, const std::string& text, std::string& why) {
    std::istringstream in(text);
    std::string tag;
    long long M, I, L, O, A;
    if (!(in >> tag >> M >> I >> L >> O >> A) || tag != "aag" || L != 0 || M < 0 || I < 0 ||
        O < 0 || A < 0 || M > 50000000) {
        why = "not an ASCII AIGER certificate without latches";
        return 1;
    }
    std::vector<long long> inputs(I), outputs(O);
    std::vector<long long> g0(M + 1, -1), g1(M + 1, -1);
    std::vector<int> input_of(M + 1, 0);  // AIGER variable -> QDIMACS variable + 1 for inputs
    for (auto& x : inputs)
        if (!(in >> x) || x < 2 || (x & 1) || x / 2 > M) { why = "bad input line"; return 1; }
    for (auto& x : outputs)
        if (!(in >> x) || x < 0 || x / 2 > M) { why = "bad output line"; return 1; }
    for (long long k = 0; k < A; ++k) {
        long long l, a, b;
        if (!(in >> l >> a >> b) || l < 2 || (l & 1) || l / 2 > M || a / 2 > M || b / 2 > M ||
            a < 0 || b < 0) { why = "bad gate line"; return 1; }
        g0[l / 2] = a;
        g1[l / 2] = b;
    }
    std::vector<int> out_var(O, 0);
    std::string sym;
    while (in >> sym && sym != "c") {
        long long v;
        if (!(in >> v) || v <= 0 || v > f.num_vars || sym.size() < 2) { why = "bad symbol"; return 1; }
        long long k = std::atoll(sym.c_str() + 1);
        if (sym[0] == 'i' && k < I) input_of[inputs[k] / 2] = static_cast<int>(v) + 1;
        else if (sym[0] == 'o' && k < O) out_var[k] = static_cast<int>(v);
        else { why = "bad symbol " + sym; return 1; }
    }
    int certified = -1;
    std::vector<long long> fn(f.num_vars + 1, -1);
    for (long long k = 0; k < O; ++k) {
        int v = out_var[k];
        if (!v || fn[v] != -1 || (certified >= 0 && f.qtype[v] != certified)) {
            why = "outputs are not one function per variable of one type";
            return 1;
        }
        certified = f.qtype[v];
        fn[v] = outputs[k];
    }
    if (certified < 0) {
        // No functions: a certificate for the type that has no variables.
        bool has_univ = false;
        for (int v = 1; v <= f.num_vars; ++v) has_univ = has_univ || f.qtype[v] == FORALL;
        certified = has_univ ? EXISTS : FORALL;
    }
    std::vector<int> free_vars;
    for (int v = 1; v <= f.num_vars; ++v) {
        if (f.qtype[v] != certified) free_vars.push_back(v);
        else if (fn[v] < 0) { why = "no function for " + std::to_string(v); return 1; }
    }
    for (long long k = 0; k < I; ++k) {
        int v = input_of[inputs[k] / 2] - 1;
        if (v < 1 || f.qtype[v] == certified) { why = "an input is not a variable of the other type"; return 1; }
    }
    if (free_vars.size() > 20) { why = "too many variables to enumerate"; return 1; }

    // Evaluation order: a depth-first walk from every output, gates after their inputs.
    std::vector<uint8_t> state(M + 1, 0);
    std::vector<long long> order;
    std::vector<int> reads(M + 1, -1);  // latest level an AIGER variable reads
    for (int v = 1; v <= f.num_vars; ++v) {
        if (fn[v] < 0) continue;
        std::vector<std::pair<long long, bool>> stack{{fn[v] / 2, false}};
        while (!stack.empty()) {
            auto [x, done] = stack.back();
            stack.pop_back();
            if (x == 0 || state[x] == 2) continue;
            if (input_of[x]) {
                state[x] = 2;
                reads[x] = f.level[input_of[x] - 1];
                continue;
            }
            if (g0[x] < 0) { why = "undefined AIGER variable"; return 1; }
            if (done) {
                state[x] = 2;
                reads[x] = std::max(reads[g0[x] / 2], reads[g1[x] / 2]);
                order.push_back(x);
                continue;
            }
            if (state[x] == 1) { why = "cyclic gates"; return 1; }
            state[x] = 1;
            stack.push_back({x, true});
            stack.push_back({g0[x] / 2, false});
            stack.push_back({g1[x] / 2, false});
        }
        if (reads[fn[v] / 2] >= f.level[v]) {
            why = "the function of " + std::to_string(v) + " reads a later variable";
            return 1;
        }
    }
    std::vector<uint8_t> node(M + 1, 0);
    std::vector<uint8_t> val(f.num_vars + 1, 0);
    auto lit_value = [&](long long lit) { return static_cast<uint8_t>(node[lit / 2] ^ (lit & 1)); };
    for (uint64_t bits = 0; bits < (uint64_t(1) << free_vars.size()); ++bits) {
        for (size_t k = 0; k < free_vars.size(); ++k) val[free_vars[k]] = (bits >> k) & 1;
        for (long long k = 0; k < I; ++k) node[inputs[k] / 2] = val[input_of[inputs[k] / 2] - 1];
        for (long long x : order) node[x] = lit_value(g0[x]) & lit_value(g1[x]);
        for (int v = 1; v <= f.num_vars; ++v)
            if (fn[v] >= 0) val[v] = lit_value(fn[v]);
        bool falsified = false;
        for (const auto& c : f.clauses) {
            bool sat = false;
            for (int lit : c) sat = sat || (val[std::abs(lit)] == (lit > 0 ? 1 : 0));
            if (!sat) { falsified = true; break; }
        }
        if (falsified == (certified == EXISTS)) {
            why = std::string(certified == EXISTS ? "a clause is falsified" : "the matrix is satisfied") +
                  " under the assignment";
            for (int v : free_vars) why += " " + std::to_string(val[v] ? v : -v);
            return 1;
        }
    }
    return certified == EXISTS ? 10 : 20;
}

}  // namespace qbf_tools
