#include "cert_check.h"

#include "cert_bdd.h"

#include <cadical.hpp>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qbfcert {

namespace {

// Reads the solver's model, so it may be called only after solve() returned 10 and before the
// solver is changed. The list is cut after 40 variables; the 41st of the type adds the dots.
std::string assignment_text(CaDiCaL::Solver& s, const Formula& f, int type) {
    std::string out;
    int shown = 0;
    for (int v = 1; v <= f.num_vars; ++v) {
        if (f.qtype[v] != type) continue;
        if (shown++ == 40) {
            out += " ...";
            break;
        }
        out += " " + std::to_string(s.val(v) > 0 ? v : -v);
    }
    return out.empty() ? " (none)" : out;
}

}  // namespace

int check_certificate(const Formula& f, const AigFile& cert, std::string& message,
                      CheckMethod method) {
    // The kind of certificate follows from the type of the variables it gives functions for.
    int certified = -1;
    for (int var : cert.output_names) {
        if (!var) {
            message = "certificate has an output without a symbol naming its variable";
            return 0;
        }
        if (var > f.num_vars) {
            message = "certificate names variable " + std::to_string(var) +
                      ", which the formula does not have";
            return 0;
        }
        int t = f.qtype[var];
        if (certified >= 0 && t != certified) {
            message = "certificate gives functions for existential and universal variables";
            return 0;
        }
        certified = t;
    }
    if (certified < 0) {
        // No functions: right only when there is nothing to certify.
        bool has_exist = false, has_univ = false;
        for (int v = 1; v <= f.num_vars; ++v) (f.qtype[v] == EXISTS ? has_exist : has_univ) = true;
        certified = !has_exist ? EXISTS : !has_univ ? FORALL : -1;
        if (certified < 0) {
            message = "certificate has no outputs";
            return 0;
        }
    }
    const int other = certified == EXISTS ? FORALL : EXISTS;
    const char* certified_name = certified == EXISTS ? "existential" : "universal";

    // Each AIGER variable: 0 undefined, 1 input, 2 gate; the level of the latest variable its
    // function reads.
    std::vector<uint8_t> kind(cert.max_var + 1, 0);
    std::vector<int> input_var(cert.max_var + 1, 0);
    std::vector<uint32_t> gate_of(cert.max_var + 1, 0);
    std::vector<bool> named(f.num_vars + 1, false);
    for (size_t k = 0; k < cert.inputs.size(); ++k) {
        uint32_t av = cert.inputs[k] >> 1;
        int var = cert.input_names[k];
        if (kind[av]) {
            message = "AIGER variable " + std::to_string(av) + " is defined twice";
            return 0;
        }
        if (!var) {
            message = "certificate has an input without a symbol naming its variable";
            return 0;
        }
        if (var > f.num_vars) {
            message = "certificate names variable " + std::to_string(var) +
                      ", which the formula does not have";
            return 0;
        }
        if (f.qtype[var] != other) {
            message = "input " + std::to_string(var) + " is " + certified_name +
                      ", like the variables the certificate gives functions for";
            return 0;
        }
        if (named[var]) {
            message = "variable " + std::to_string(var) + " names two inputs";
            return 0;
        }
        named[var] = true;
        kind[av] = 1;
        input_var[av] = var;
    }
    for (size_t g = 0; g < cert.and_lhs.size(); ++g) {
        uint32_t av = cert.and_lhs[g] >> 1;
        if (kind[av]) {
            message = "AIGER variable " + std::to_string(av) + " is defined twice";
            return 0;
        }
        kind[av] = 2;
        gate_of[av] = static_cast<uint32_t>(g);
    }
    std::vector<bool> has_output(f.num_vars + 1, false);
    for (size_t k = 0; k < cert.outputs.size(); ++k) {
        int var = cert.output_names[k];
        if (has_output[var]) {
            message = "variable " + std::to_string(var) + " has two functions";
            return 0;
        }
        has_output[var] = true;
    }
    for (int v = 1; v <= f.num_vars; ++v)
        if (f.qtype[v] == certified && !has_output[v]) {
            message = "certificate has no function for the " + std::string(certified_name) +
                      " variable " + std::to_string(v);
            return 0;
        }

    // Latest level read by each AIGER variable, in an iterative depth-first pass that also
    // refuses undefined variables and cycles.
    std::vector<int> reads(cert.max_var + 1, -1);
    std::vector<uint8_t> state(cert.max_var + 1, 0);  // 0 new, 1 on the stack, 2 done
    std::vector<uint32_t> stack;
    auto resolve = [&](uint32_t root) -> bool {
        if (root == 0 || state[root] == 2) return true;
        stack.push_back(root);
        while (!stack.empty()) {
            uint32_t av = stack.back();
            if (state[av] == 2) {
                stack.pop_back();
                continue;
            }
            if (kind[av] == 0) {
                message = "AIGER variable " + std::to_string(av) + " is used but not defined";
                return false;
            }
            if (kind[av] == 1) {
                reads[av] = f.level[input_var[av]];
                state[av] = 2;
                stack.pop_back();
                continue;
            }
            uint32_t g = gate_of[av];
            uint32_t c0 = cert.and_rhs0[g] >> 1, c1 = cert.and_rhs1[g] >> 1;
            if (state[av] == 0) {
                state[av] = 1;
                for (uint32_t c : {c0, c1}) {
                    if (c == 0 || state[c] == 2) continue;
                    if (state[c] == 1) {
                        message = "the gates of the certificate form a cycle";
                        return false;
                    }
                    stack.push_back(c);
                }
                continue;
            }
            int r = -1;
            for (uint32_t c : {c0, c1})
                if (c) r = std::max(r, reads[c]);
            reads[av] = r;
            state[av] = 2;
            stack.pop_back();
        }
        return true;
    };
    for (size_t k = 0; k < cert.outputs.size(); ++k) {
        uint32_t av = cert.outputs[k] >> 1;
        if (!resolve(av)) return 0;
        int var = cert.output_names[k];
        if (av && reads[av] >= f.level[var]) {
            message = "the function of " + std::to_string(var) +
                      " reads a variable that is not quantified before it";
            return 0;
        }
    }

    std::vector<int>().swap(reads);

    if (method != CHECK_SAT) {
        size_t cone = 0;
        for (uint32_t av = 1; av <= cert.max_var; ++av) cone += kind[av] == 2 && state[av] == 2;
        if (method == CHECK_BDD) {
            int res = check_certificate_bdd(f, cert, certified, BDD_MAX_NODES, 1e30, message);
            if (res >= 0) return res;
            message = "no verdict: the decision diagrams need more than " +
                      std::to_string(BDD_MAX_NODES) + " nodes or 20000 variables";
            return 0;
        }
        // Small certificates go to the SAT solver alone: there the diagrams gain nothing, and
        // the conjunction of a whole matrix (Herbrand functions) can outgrow them even when
        // the functions are tiny.
        if (cone >= BDD_AUTO_GATES) {
            int res = check_certificate_bdd(f, cert, certified, BDD_AUTO_NODES, BDD_AUTO_SECONDS,
                                            message);
            if (res >= 0) return res;
        }
    }

    // SAT encoding. A gate that feeds exactly one other gate, uncomplemented, and is no output
    // is folded into that gate: each remaining gate (a root) is the AND of the leaves of its
    // folded tree, encoded with one binary clause per distinct leaf and one long clause. The
    // extracted functions are mostly such chains (decision lists, conditions built literal by
    // literal), so this takes far fewer variables and clauses than a clause triple per gate.
    // QDIMACS variables keep their numbers, roots follow in gate order, the last variable is
    // true.
    std::vector<uint8_t> refs(cert.max_var + 1, 0);  // bit 0: referenced, 1: again or complemented
    auto reference = [&](uint32_t lit) {
        uint8_t& r = refs[lit >> 1];
        r |= (r & 1) || (lit & 1) ? 3 : 1;
    };
    for (size_t g = 0; g < cert.and_lhs.size(); ++g) {
        if (state[cert.and_lhs[g] >> 1] != 2) continue;  // outside every function
        reference(cert.and_rhs0[g]);
        reference(cert.and_rhs1[g]);
    }
    for (uint32_t lit : cert.outputs) refs[lit >> 1] |= 3;
    auto folded = [&](uint32_t av) { return kind[av] == 2 && refs[av] == 1; };
    std::vector<int> sat_var(cert.max_var + 1, 0);
    int next = f.num_vars;
    for (size_t g = 0; g < cert.and_lhs.size(); ++g) {
        uint32_t av = cert.and_lhs[g] >> 1;
        if (state[av] == 2 && !folded(av)) sat_var[av] = ++next;
    }
    const int top = next + 1;
    CaDiCaL::Solver s;
    s.set("quiet", 1);
    // Skolem functions are checked by one query per clause under assumptions; the solver's
    // simplification rounds, redone around the assumptions of every query, took most of the
    // time there. The one query for Herbrand functions keeps them.
    if (certified == EXISTS) s.configure("plain");
    s.add(top);
    s.add(0);
    auto sat_lit = [&](uint32_t lit) {
        uint32_t av = lit >> 1;
        int v = av == 0 ? top : kind[av] == 1 ? input_var[av] : sat_var[av];
        // AIGER literal 0 is false: the complement of the constant-true variable.
        bool neg = (lit & 1) != (av == 0);
        return neg ? -v : v;
    };
    // Leaves of the root being encoded, once each (seen: last root that met the literal).
    std::vector<uint32_t> seen_pos(top + 1, 0), seen_neg(top + 1, 0);
    std::vector<int> leaves;
    std::vector<uint32_t> work;
    uint32_t root_count = 0;
    for (size_t g = 0; g < cert.and_lhs.size(); ++g) {
        uint32_t av = cert.and_lhs[g] >> 1;
        if (!sat_var[av]) continue;
        ++root_count;
        leaves.clear();
        bool is_false = false;
        work.push_back(cert.and_rhs0[g]);
        work.push_back(cert.and_rhs1[g]);
        while (!work.empty()) {
            uint32_t lit = work.back();
            work.pop_back();
            uint32_t c = lit >> 1;
            if (!(lit & 1) && folded(c)) {
                uint32_t cg = gate_of[c];
                work.push_back(cert.and_rhs0[cg]);
                work.push_back(cert.and_rhs1[cg]);
                continue;
            }
            int l = sat_lit(lit);
            std::vector<uint32_t>& mine = l > 0 ? seen_pos : seen_neg;
            std::vector<uint32_t>& theirs = l > 0 ? seen_neg : seen_pos;
            int v = std::abs(l);
            if (mine[v] == root_count) continue;
            mine[v] = root_count;
            if (theirs[v] == root_count) is_false = true;
            leaves.push_back(l);
        }
        int x = sat_var[av];
        if (is_false) {
            s.add(-x);
            s.add(0);
            continue;
        }
        for (int l : leaves) {
            s.add(-x); s.add(l); s.add(0);
        }
        s.add(x);
        for (int l : leaves) s.add(-l);
        s.add(0);
    }
    for (size_t k = 0; k < cert.outputs.size(); ++k) {
        int var = cert.output_names[k];
        int o = sat_lit(cert.outputs[k]);
        s.add(-var); s.add(o); s.add(0);
        s.add(var); s.add(-o); s.add(0);
    }
    if (certified == EXISTS) {
        // Valid matrix: no assignment following the functions falsifies a clause. One query
        // per clause, its literals assumed false, keeps each query small.
        std::vector<uint8_t> mark(f.num_vars + 1, 0);
        bool answered = true;
        for (const auto& c : f.clauses) {
            bool taut = false;
            for (int lit : c) {
                uint8_t bit = lit > 0 ? 1 : 2;
                if (mark[std::abs(lit)] & (3 - bit)) taut = true;
                mark[std::abs(lit)] |= bit;
            }
            for (int lit : c) mark[std::abs(lit)] = 0;
            if (taut) continue;
            for (int lit : c) s.assume(-lit);
            int res = s.solve();
            if (res == 20) continue;
            if (res != 10) {
                answered = false;
                break;
            }
            std::string cl;
            for (int lit : c) cl += std::to_string(lit) + " ";
            message = "the Skolem functions falsify the clause (" + cl + "0) under the universal "
                      "assignment" + assignment_text(s, f, FORALL);
            return 0;
        }
        if (answered) return 10;
    } else {
        for (const auto& c : f.clauses) {
            for (int lit : c) s.add(lit);
            s.add(0);
        }
        int res = s.solve();
        if (res == 20) return 20;
        if (res == 10) {
            message = "the Herbrand functions leave the matrix satisfied by the existential "
                      "assignment" + assignment_text(s, f, EXISTS);
            return 0;
        }
    }
    message = "the SAT solver gave no answer";
    return 0;
}

}  // namespace qbfcert
