// qbf_eval: a small, plainly correct QBF evaluator for the test suite (formulas up to about 30
// variables). Search over the prefix order, outermost unassigned variable first, with unit
// propagation under universal reduction and pure literals; nothing else.
//
// Usage: qbf_eval [--fix "L1 L2 ..."] FILE|-
// Prints SAT (exit 10) or UNSAT (exit 20); exit 1 with a message on bad input.
//        qbf_eval --cert CERT.aag FILE
// Checks the certificate by brute force: CERTIFIED SAT (exit 10) / CERTIFIED UNSAT (exit 20),
// or "CERTIFICATE FAILS: <why>" (exit 1).
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cert_brute.h"
#include "qdimacs_formula.h"

namespace {

using qbf_tools::EXISTS;
using qbf_tools::FORALL;
using qbf_tools::Formula;

class Evaluator {
public:
    explicit Evaluator(const Formula& f) : f_(f), val_(f.num_vars + 1, -1) {
        for (const auto& c : f.clauses) {
            // A tautology is always true and is left out; duplicates count once.
            if (qbf_tools::is_tautology(c)) continue;
            clauses_.push_back(qbf_tools::literal_set(c));
        }
    }

    // Sets literal lit true before solving; false when it contradicts an earlier one.
    bool fix(int lit) {
        int v = std::abs(lit);
        int want = lit > 0 ? 1 : 0;
        if (val_[v] != -1) return val_[v] == want;
        assign(lit);
        return true;
    }

    bool solve() {
        size_t mark = trail_.size();
        bool result;
        int state = simplify();
        if (state == CONFLICT) {
            result = false;
        } else if (state == ALL_SATISFIED) {
            result = true;
        } else {
            int v = outermost_unassigned();
            assign(-v);
            bool first = solve();
            undo(trail_.size() - 1);
            if (f_.qtype[v] == EXISTS && first) {
                result = true;
            } else if (f_.qtype[v] == FORALL && !first) {
                result = false;
            } else {
                assign(v);
                result = solve();
                undo(trail_.size() - 1);
            }
        }
        undo(mark);
        return result;
    }

private:
    enum { CONFLICT, ALL_SATISFIED, OPEN };

    bool is_true(int lit) const {
        int x = val_[std::abs(lit)];
        return x != -1 && (x == 1) == (lit > 0);
    }
    bool unassigned(int lit) const { return val_[std::abs(lit)] == -1; }

    void assign(int lit) {
        val_[std::abs(lit)] = lit > 0 ? 1 : 0;
        trail_.push_back(std::abs(lit));
    }
    void undo(size_t mark) {
        while (trail_.size() > mark) {
            val_[trail_.back()] = -1;
            trail_.pop_back();
        }
    }

    int outermost_unassigned() const {
        int best = 0;
        for (int v = 1; v <= f_.num_vars; ++v)
            if (val_[v] == -1 && (best == 0 || f_.level[v] < f_.level[best])) best = v;
        return best;
    }

    // Applies unit and pure-literal assignments until none is left. A clause with no true
    // literal and no unassigned existential literal is false: its remaining universal literals
    // can all be made false. A clause whose only unassigned existential literal e has every
    // unassigned universal literal quantified inside e reduces to the unit e.
    int simplify() {
        for (;;) {
            bool changed = false;
            bool open = false;
            for (const auto& c : clauses_) {
                bool sat = false;
                int exist_count = 0, exist_lit = 0;
                for (int lit : c) {
                    if (is_true(lit)) { sat = true; break; }
                    if (unassigned(lit) && f_.qtype[std::abs(lit)] == EXISTS) {
                        ++exist_count;
                        exist_lit = lit;
                    }
                }
                if (sat) continue;
                open = true;
                if (exist_count == 0) return CONFLICT;
                if (exist_count == 1) {
                    int elevel = f_.level[std::abs(exist_lit)];
                    bool unit = true;
                    for (int lit : c)
                        if (unassigned(lit) && f_.qtype[std::abs(lit)] == FORALL &&
                            f_.level[std::abs(lit)] < elevel)
                            unit = false;
                    if (unit) {
                        assign(exist_lit);
                        changed = true;
                    }
                }
            }
            if (!open) return ALL_SATISFIED;
            if (changed) continue;
            // Pure literals among the clauses not yet satisfied: an existential one is set
            // true, a universal one false. A variable in no open clause gets any value.
            std::vector<char> pos(f_.num_vars + 1, 0), neg(f_.num_vars + 1, 0);
            for (const auto& c : clauses_) {
                bool sat = false;
                for (int lit : c)
                    if (is_true(lit)) { sat = true; break; }
                if (sat) continue;
                for (int lit : c)
                    if (unassigned(lit)) (lit > 0 ? pos : neg)[std::abs(lit)] = 1;
            }
            for (int v = 1; v <= f_.num_vars; ++v) {
                if (val_[v] != -1 || (pos[v] && neg[v])) continue;
                bool exists = f_.qtype[v] == EXISTS;
                if (pos[v]) assign(exists ? v : -v);
                else if (neg[v]) assign(exists ? -v : v);
                else assign(-v);
                changed = true;
            }
            if (!changed) return OPEN;
        }
    }

    const Formula& f_;
    std::vector<std::vector<int>> clauses_;
    std::vector<int> val_;
    std::vector<int> trail_;
};

int usage() {
    std::cerr << "usage: qbf_eval [--fix \"L1 L2 ...\"] FILE|-\n"
                 "       qbf_eval --cert CERT.aag FILE\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path, fix_text, cert_path;
    bool have_fix = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--fix") {
            if (i + 1 >= argc) return usage();
            fix_text += std::string(" ") + argv[++i];
            have_fix = true;
        } else if (a == "--cert") {
            if (i + 1 >= argc) return usage();
            cert_path = argv[++i];
        } else if (path.empty() && (a == "-" || a[0] != '-')) {
            path = a;
        } else {
            return usage();
        }
    }
    if (path.empty()) return usage();

    Formula f;
    std::string err;
    bool ok;
    if (path == "-") {
        ok = qbf_tools::read_qdimacs(std::cin, f, err);
    } else {
        std::ifstream in(path);
        if (!in) {
            std::cerr << "qbf_eval: cannot open " << path << "\n";
            return 1;
        }
        ok = qbf_tools::read_qdimacs(in, f, err);
    }
    if (!ok) {
        std::cerr << "qbf_eval: " << path << ": " << err << "\n";
        return 1;
    }

    if (!cert_path.empty()) {
        std::ifstream in(cert_path, std::ios::binary);
        if (!in) {
            std::cerr << "qbf_eval: cannot open " << cert_path << "\n";
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string why;
        int res = qbf_tools::brute_check_certificate(f, text.str(), why);
        if (res == 1) std::cout << "CERTIFICATE FAILS: " << why << "\n";
        else std::cout << "CERTIFIED " << (res == 10 ? "SAT" : "UNSAT") << "\n";
        return res;
    }

    Evaluator ev(f);
    if (have_fix) {
        std::istringstream fs(fix_text);
        std::string tok;
        while (fs >> tok) {
            long long lit;
            if (!qbf_tools::parse_int_token(tok, lit) || lit == 0 || std::llabs(lit) > f.num_vars) {
                std::cerr << "qbf_eval: bad --fix literal '" << tok << "'\n";
                return 1;
            }
            if (!ev.fix(static_cast<int>(lit))) {
                std::cerr << "qbf_eval: --fix literals contradict each other at " << tok << "\n";
                return 1;
            }
        }
    }
    bool sat = ev.solve();
    std::cout << (sat ? "SAT" : "UNSAT") << "\n";
    return sat ? 10 : 20;
}
