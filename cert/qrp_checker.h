// Q-resolution proof checking, for qrpcheck and for qbfcert before it extracts functions:
// reads QRP text or BQRP binary traces and checks every step against the formula alone (input
// clauses, initial cubes from cover sets, resolution with type reduction, type reduction
// alone by prefix order or by the standard dependency scheme, the final empty constraint).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cert_formula.h"
#include "dep_scheme.h"

namespace qbfcert {

// One derivation step of a trace: its id, its literals, the ids it was derived from.
struct TraceStep {
    uint32_t id = 0;
    std::vector<int> lits;
    std::vector<uint32_t> ants;
};

struct Trace {
    bool binary = false;
    long long header_vars = 0, header_clauses = 0;
    std::vector<std::pair<char, std::vector<int>>> scopes;
    std::vector<TraceStep> steps;
    bool has_result = false;
    std::string result;  // "SAT", "UNSAT", "UNKNOWN" or what the result line said
};

struct Verdict {
    bool accepted = false;
    std::string reason;
    uint32_t step = 0;  // id of the offending step, 0 when no single step is at fault
};

namespace detail {

inline std::string result_word(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> t;
    std::string tok;
    while (in >> tok) t.push_back(tok);
    if (t.empty()) return "";
    if (t[0] == "s" && t.size() >= 3 && t[1] == "cnf") {
        // QDIMACS answer line: s cnf 1|0|-1 ...
        if (t[2] == "1") return "SAT";
        if (t[2] == "0") return "UNSAT";
        if (t[2] == "-1") return "UNKNOWN";
        return t[2];
    }
    return t[0];
}

}  // namespace detail

// Parses QRP text: optional "c" lines, "p qrp V C", scope lines "e|a VARS 0", step lines
// "ID LITS 0 ANTECEDENTS 0", and a result line "r WORD" after which nothing is read.
inline bool parse_qrp(const std::string& data, Trace& tr, std::string& err, uint32_t& at) {
    // The tokens of a line are views into data: a step of a long trace is split without
    // allocating, which is most of the checker's time on a large trace.
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::string_view line;
    std::vector<std::string_view> t;
    bool header = false;
    at = 0;
    for (size_t pos = 0; pos < data.size();) {
        size_t end = data.find('\n', pos);
        if (end == std::string::npos) end = data.size();
        line = std::string_view(data.data() + pos, end - pos);
        pos = end + 1;
        t.clear();
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && space(line[i])) ++i;
            size_t j = i;
            while (j < line.size() && !space(line[j])) ++j;
            if (j > i) t.push_back(line.substr(i, j - i));
            i = j;
        }
        if (t.empty()) continue;
        if (t[0] == "c") continue;
        if (!header) {
            long long v, c;
            if (t.size() != 4 || t[0] != "p" || t[1] != "qrp" || !parse_int_token(t[2], v) ||
                !parse_int_token(t[3], c)) {
                err = "malformed trace: expected the header \"p qrp VARS CLAUSES\"";
                return false;
            }
            tr.header_vars = v;
            tr.header_clauses = c;
            header = true;
            continue;
        }
        if (t[0] == "r") {
            tr.has_result = true;
            tr.result = detail::result_word(std::string(line.substr(line.find('r') + 1)));
            return true;
        }
        if (t[0] == "e" || t[0] == "a") {
            if (t.back() != "0") {
                err = "malformed trace: scope line does not end in 0";
                return false;
            }
            std::vector<int> vars;
            for (size_t i = 1; i + 1 < t.size(); ++i) {
                long long v;
                if (!parse_int_token(t[i], v) || v <= 0) {
                    err = "malformed trace: bad variable '" + std::string(t[i]) + "' in a scope line";
                    return false;
                }
                vars.push_back(static_cast<int>(v));
            }
            tr.scopes.push_back({t[0][0], vars});
            continue;
        }
        TraceStep s;
        long long id;
        if (!parse_int_token(t[0], id) || id <= 0 || id > 0xffffffffLL) {
            err = "malformed trace: bad step id '" + std::string(t[0]) + "'";
            return false;
        }
        s.id = static_cast<uint32_t>(id);
        at = s.id;
        size_t i = 1;
        for (; i < t.size(); ++i) {
            long long v;
            if (!parse_int_token(t[i], v)) {
                err = "malformed trace: bad literal '" + std::string(t[i]) + "'";
                return false;
            }
            if (v == 0) break;
            s.lits.push_back(static_cast<int>(v));
        }
        if (i >= t.size()) {
            err = "malformed trace: literal list not ended by 0";
            return false;
        }
        for (++i; i < t.size(); ++i) {
            long long v;
            if (!parse_int_token(t[i], v) || v < 0 || v > 0xffffffffLL) {
                err = "malformed trace: bad antecedent '" + std::string(t[i]) + "'";
                return false;
            }
            if (v == 0) break;
            s.ants.push_back(static_cast<uint32_t>(v));
        }
        if (i >= t.size() || i + 1 != t.size()) {
            err = "malformed trace: antecedent list not ended by a final 0";
            return false;
        }
        tr.steps.push_back(std::move(s));
    }
    if (!header) err = "malformed trace: no header";
    return header;
}

// Parses BQRP: "p bqrp V C" and a NUL byte; scopes as NUL, 'e'|'a', variable numbers, NUL;
// steps as id, literal numbers, NUL, antecedent numbers, NUL; the result as NUL, "r ", text.
// Numbers are 7-bit groups, least significant first, the top bit set on all but the last
// byte; a literal is 2|l| for positive and 2|l| + 1 for negative l.
inline bool parse_bqrp(const std::string& data, Trace& tr, std::string& err, uint32_t& at) {
    tr.binary = true;
    at = 0;
    size_t pos = data.find('\0');
    if (pos == std::string::npos) {
        err = "malformed trace: header not ended by a NUL byte";
        return false;
    }
    {
        std::istringstream hs(data.substr(0, pos));
        std::string p, fmt, v, c, extra;
        long long nv, nc;
        if (!(hs >> p >> fmt >> v >> c) || (hs >> extra) || p != "p" || fmt != "bqrp" ||
            !parse_int_token(v, nv) || !parse_int_token(c, nc)) {
            err = "malformed trace: expected the header \"p bqrp VARS CLAUSES\"";
            return false;
        }
        tr.header_vars = nv;
        tr.header_clauses = nc;
    }
    ++pos;
    auto number = [&](uint32_t& out) {
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            if (pos >= data.size()) {
                err = "malformed trace: truncated number";
                return false;
            }
            if (shift > 28) {
                err = "malformed trace: number longer than 32 bits";
                return false;
            }
            unsigned char b = static_cast<unsigned char>(data[pos++]);
            value |= uint64_t(b & 127) << shift;
            if (!(b & 128)) break;
        }
        if (value > 0xffffffffULL) {
            err = "malformed trace: number longer than 32 bits";
            return false;
        }
        out = static_cast<uint32_t>(value);
        return true;
    };
    while (pos < data.size()) {
        if (data[pos] == '\0') {
            ++pos;
            if (pos >= data.size()) {
                err = "malformed trace: truncated after a NUL byte";
                return false;
            }
            char kind = data[pos++];
            if (kind == 'r') {
                tr.has_result = true;
                tr.result = detail::result_word(data.substr(pos));
                return true;
            }
            if (kind != 'e' && kind != 'a') {
                err = "malformed trace: unknown record after a NUL byte";
                return false;
            }
            std::vector<int> vars;
            for (;;) {
                uint32_t v;
                if (!number(v)) return false;
                if (v == 0) break;
                if (v > 0x7fffffffU) {
                    err = "malformed trace: variable out of range in a scope";
                    return false;
                }
                vars.push_back(static_cast<int>(v));
            }
            tr.scopes.push_back({kind, vars});
            continue;
        }
        TraceStep s;
        if (!number(s.id)) return false;
        at = s.id;
        for (;;) {
            uint32_t v;
            if (!number(v)) return false;
            if (v == 0) break;
            if (v < 2) {
                err = "malformed trace: literal of variable 0";
                return false;
            }
            int var = static_cast<int>(v >> 1);
            s.lits.push_back((v & 1) ? -var : var);
        }
        for (;;) {
            uint32_t v;
            if (!number(v)) return false;
            if (v == 0) break;
            s.ants.push_back(v);
        }
        tr.steps.push_back(s);
    }
    return true;
}

// Reasons may quote bytes of a damaged trace; shows those that are not printable as \xHH.
inline std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch >= 32 && ch < 127) {
            out += static_cast<char>(ch);
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

inline bool parse_trace(const std::string& data, Trace& tr, std::string& err, uint32_t& at) {
    tr = Trace();
    if (data.compare(0, 6, "p bqrp") == 0) return parse_bqrp(data, tr, err, at);
    return parse_qrp(data, tr, err, at);
}

// Checks a parsed trace against the formula. Each step gets the kinds it may have (clause,
// cube, or both when a step without antecedents is an input clause and an initial cube at
// once); every later step must be valid for some kind its antecedents share.
class ProofChecker {
public:
    enum { CLAUSE = 1, CUBE = 2 };

    // long_dist: accept long-distance resolvents. strict: type reductions by prefix order
    // only; otherwise a literal may also go when, by the standard dependency scheme, no
    // own-type literal of the constraint depends on it.
    ProofChecker(const Formula& f, bool long_dist, bool strict = false)
        : f_(f), long_dist_(long_dist), strict_(strict), m1_(f.num_vars + 1, 0),
          m2_(f.num_vars + 1, 0), mr_(f.num_vars + 1, 0) {
        for (const auto& c : f.clauses) {
            if (is_tautology(c)) continue;
            std::vector<int> s = literal_set(c);
            cover_clauses_.push_back(c);
            input_sets_.insert(key(s));
        }
    }

    Verdict check(const Trace& tr) {
        Verdict v;
        if (tr.header_vars != f_.num_vars || tr.header_clauses != f_.num_clauses_header)
            return reject("trace header does not match the formula's header", 0);
        std::string err;
        if (!check_scopes(tr, err)) return reject(err, 0);
        std::unordered_map<uint32_t, size_t> index;
        kinds_.assign(tr.steps.size(), 0);
        const TraceStep* empty_clause = nullptr;
        const TraceStep* empty_cube = nullptr;
        for (size_t i = 0; i < tr.steps.size(); ++i) {
            const TraceStep& s = tr.steps[i];
            if (index.count(s.id)) return reject("step id used twice", s.id);
            if (!check_literals(s, err)) return reject(err, s.id);
            std::vector<size_t> ants;
            for (uint32_t a : s.ants) {
                auto it = index.find(a);
                if (it == index.end())
                    return reject("antecedent " + std::to_string(a) + " is not an earlier step",
                                  s.id);
                ants.push_back(it->second);
            }
            int kinds = 0;
            if (ants.empty()) {
                kinds = check_initial(s, err);
            } else if (ants.size() == 1) {
                kinds = check_reduction(s, tr.steps[ants[0]], kinds_[ants[0]], err);
            } else if (ants.size() == 2) {
                kinds = check_resolution(s, tr.steps[ants[0]], tr.steps[ants[1]],
                                         kinds_[ants[0]] & kinds_[ants[1]], err);
            } else {
                return reject("more than two antecedents", s.id);
            }
            if (!kinds) return reject(err, s.id);
            kinds_[i] = kinds;
            index[s.id] = i;
            if (s.lits.empty()) {
                if ((kinds & CLAUSE) && !empty_clause) empty_clause = &s;
                if ((kinds & CUBE) && !empty_cube) empty_cube = &s;
            }
        }
        uint32_t last = tr.steps.empty() ? 0 : tr.steps.back().id;
        if (empty_clause && empty_cube)
            return reject("both the empty clause and the empty cube are derived", empty_cube->id);
        if (!tr.has_result) return reject("trace has no result line", last);
        if (tr.result == "SAT") {
            if (empty_clause)
                return reject("result is SAT but the empty clause is derived", empty_clause->id);
            if (!empty_cube) return reject("result is SAT but no empty cube is derived", last);
        } else if (tr.result == "UNSAT") {
            if (empty_cube)
                return reject("result is UNSAT but the empty cube is derived", empty_cube->id);
            if (!empty_clause) return reject("result is UNSAT but no empty clause is derived", last);
        } else {
            return reject("result is " + (tr.result.empty() ? std::string("missing") : tr.result) +
                              ", nothing to check",
                          last);
        }
        v.accepted = true;
        return v;
    }

    // Kinds of the steps checked (CLAUSE, CUBE or both), in trace order.
    const std::vector<int>& kinds() const { return kinds_; }
    // Literals dropped by the dependency scheme where prefix order would keep them.
    size_t dep_reductions() const { return dep_reductions_; }

private:
    static Verdict reject(const std::string& reason, uint32_t step) {
        Verdict v;
        v.reason = reason;
        v.step = step;
        return v;
    }

    static std::string key(const std::vector<int>& sorted) {
        std::string k;
        for (int lit : sorted) k += std::to_string(lit) + ",";
        return k;
    }

    bool existential(int lit) const { return f_.qtype[std::abs(lit)] == EXISTS; }
    int level(int lit) const { return f_.level[std::abs(lit)]; }
    // Own type: existential for clauses, universal for cubes.
    bool own_type(int lit, int kind) const { return existential(lit) == (kind == CLAUSE); }
    static const char* name(int kind) { return kind == CLAUSE ? "clause" : "cube"; }
    static uint8_t bit(int lit) { return lit > 0 ? 1 : 2; }

    // The trace's scopes, where given, must quantify each variable as the formula does.
    bool check_scopes(const Trace& tr, std::string& err) const {
        int cur_type = EXISTS, cur_level = 0;
        for (const auto& sc : tr.scopes) {
            int type = sc.first == 'a' ? FORALL : EXISTS;
            if (!sc.second.empty() && type != cur_type) {
                ++cur_level;
                cur_type = type;
            }
            for (int v : sc.second) {
                if (v > f_.num_vars || !f_.quantified[v] || f_.qtype[v] != type ||
                    f_.level[v] != cur_level) {
                    err = "trace scope of variable " + std::to_string(v) +
                          " differs from the formula's prefix";
                    return false;
                }
            }
        }
        return true;
    }

    bool check_literals(const TraceStep& s, std::string& err) {
        bool ok = true;
        for (int lit : s.lits) {
            int v = std::abs(lit);
            if (v == 0 || v > f_.num_vars) {
                err = "literal " + std::to_string(lit) + " out of range";
                ok = false;
                break;
            }
            if (mr_[v] & bit(lit)) {
                err = "duplicate literal " + std::to_string(lit);
                ok = false;
                break;
            }
            mr_[v] |= bit(lit);
        }
        for (int lit : s.lits)
            if (std::abs(lit) <= f_.num_vars) mr_[std::abs(lit)] = 0;
        return ok;
    }

    // A step without antecedents: an input clause (equal as a set to a clause of the formula
    // that is no tautology) or an initial cube (no complementary pair, and every clause of
    // the formula that is no tautology holds one of its literals).
    int check_initial(const TraceStep& s, std::string& err) {
        int kinds = 0;
        if (input_sets_.count(key(literal_set(s.lits)))) kinds |= CLAUSE;
        std::string cube_err;
        bool consistent = true;
        for (int lit : s.lits) {
            if (mr_[std::abs(lit)] & bit(-lit)) consistent = false;
            mr_[std::abs(lit)] |= bit(lit);
        }
        if (!consistent) {
            cube_err = "holds a complementary pair";
        } else {
            size_t n = cover_clauses_.size();
            for (size_t k = 0; k < n; ++k) {
                // Start at the clause that failed last time: input clauses rarely cover it.
                const auto& c = cover_clauses_[(k + cover_hint_) % n];
                bool covered = false;
                for (int lit : c)
                    if (mr_[std::abs(lit)] & bit(lit)) { covered = true; break; }
                if (!covered) {
                    cover_hint_ = (k + cover_hint_) % n;
                    std::string cl;
                    for (int lit : c) cl += std::to_string(lit) + " ";
                    cube_err = "leaves the clause (" + cl + "0) of the formula without a literal";
                    break;
                }
            }
            if (cube_err.empty()) kinds |= CUBE;
        }
        for (int lit : s.lits) mr_[std::abs(lit)] = 0;
        if (!kinds)
            err = "step without antecedents is no clause of the formula, and as an initial cube "
                  "it " + cube_err;
        return kinds;
    }

    // result must be a subset of full, and every literal left out must be removable by type
    // reduction of the given kind within full: an other-type literal with no own-type literal
    // of full quantified inside it. Uses mr_ for the result's literals.
    bool reduced_from(const TraceStep& s, const std::vector<int>& full, int kind,
                      std::string& err) {
        bool ok = true;
        for (int lit : s.lits) mr_[std::abs(lit)] |= bit(lit);
        int max_own = -1;
        for (int lit : full)
            if (own_type(lit, kind)) max_own = std::max(max_own, level(lit));
        size_t present = 0;
        int marked_level = -1;  // level for which the dependents of full are marked
        for (int lit : full) {
            if (mr_[std::abs(lit)] & bit(lit)) {
                ++present;
                continue;
            }
            if (own_type(lit, kind)) {
                err = "drops the " + std::string(existential(lit) ? "existential" : "universal") +
                      " literal " + std::to_string(lit) + ", which " + name(kind) +
                      " reduction cannot remove";
                ok = false;
                break;
            }
            if (max_own > level(lit)) {
                if (!strict_ && !has_dependent(lit, full, kind, marked_level)) {
                    ++dep_reductions_;
                    continue;
                }
                int dependent = strict_ ? 0 : dependent_literal(lit, full, kind);
                if (dependent)
                    err = "drops the literal " + std::to_string(lit) + " although the literal " +
                          std::to_string(dependent) + " of the " + name(kind) +
                          " depends on it";
                else
                    err = "drops the literal " + std::to_string(lit) + " although a literal of the " +
                          name(kind) + " is quantified inside it";
                ok = false;
                break;
            }
        }
        if (ok && present != s.lits.size()) {
            // Some literal of the result is not in full.
            for (int lit : full) mr_[std::abs(lit)] &= static_cast<uint8_t>(~bit(lit));
            for (int lit : s.lits)
                if (mr_[std::abs(lit)] & bit(lit)) {
                    err = "holds the literal " + std::to_string(lit) + " that it cannot have";
                    break;
                }
            ok = false;
        }
        for (int lit : s.lits) mr_[std::abs(lit)] = 0;
        return ok;
    }

    // Whether an own-type literal of full depends on lit by the standard dependency scheme.
    // The components of full's own-type variables are marked once per level of the literals
    // asked about (full is ordered by level, so that is once per level in practice).
    bool has_dependent(int lit, const std::vector<int>& full, int kind, int& marked_level) {
        if (!deps_) deps_.reset(new StdDependencies(f_));
        if (marked_level != level(lit)) {
            marked_level = level(lit);
            own_vars_.clear();
            for (int other : full)
                if (own_type(other, kind)) own_vars_.push_back(std::abs(other));
            deps_->mark_dependents(marked_level, own_vars_.data(), own_vars_.size());
        }
        return deps_->has_marked(std::abs(lit));
    }

    // The first own-type literal of full that depends on lit, or 0 when there is none (a
    // literal may be negative, so 0 is the only value that names none).
    int dependent_literal(int lit, const std::vector<int>& full, int kind) {
        if (!deps_) deps_.reset(new StdDependencies(f_));
        for (int other : full)
            if (own_type(other, kind) && level(other) > level(lit) &&
                deps_->depends(std::abs(lit), std::abs(other)))
                return other;
        return 0;
    }

    int check_reduction(const TraceStep& s, const TraceStep& ante, int ante_kinds,
                        std::string& err) {
        int kinds = 0;
        std::string first_err;
        for (int kind : {CLAUSE, CUBE}) {
            if (!(ante_kinds & kind)) continue;
            std::string e;
            if (reduced_from(s, ante.lits, kind, e)) kinds |= kind;
            else if (first_err.empty()) first_err = "as a " + std::string(name(kind)) + " reduction it " + e;
        }
        if (!kinds) err = first_err;
        return kinds;
    }

    // Resolution of two antecedents of the same kind on one own-type pivot, followed by type
    // reduction. Without long-distance resolution no other variable may clash; with it, an
    // other-type variable may meet in both signs when it is quantified inside the pivot.
    int check_resolution(const TraceStep& s, const TraceStep& a, const TraceStep& b,
                         int common, std::string& err) {
        if (!common) {
            err = "resolves a clause with a cube";
            return 0;
        }
        for (int lit : a.lits) m1_[std::abs(lit)] |= bit(lit);
        for (int lit : b.lits) m2_[std::abs(lit)] |= bit(lit);
        int kinds = 0;
        std::string first_err;
        for (int kind : {CLAUSE, CUBE}) {
            if (!(common & kind)) continue;
            std::string e;
            std::vector<int> resolvent;
            if (resolve(a, b, kind, resolvent, e) && reduced_from(s, resolvent, kind, e))
                kinds |= kind;
            else if (first_err.empty())
                first_err = "as a " + std::string(name(kind)) + " resolution it " + e;
        }
        for (int lit : a.lits) m1_[std::abs(lit)] = 0;
        for (int lit : b.lits) m2_[std::abs(lit)] = 0;
        if (!kinds) err = first_err;
        return kinds;
    }

    // With m1_ and m2_ holding the antecedents, builds the resolvent or says what is wrong.
    bool resolve(const TraceStep& a, const TraceStep& b, int kind, std::vector<int>& out,
                 std::string& err) const {
        int pivot = 0;
        for (int lit : a.lits) {
            int v = std::abs(lit);
            uint8_t x = m1_[v], y = m2_[v];
            bool clash = ((x & 1) && (y & 2)) || ((x & 2) && (y & 1));
            if (!clash || !own_type(lit, kind)) continue;
            if (pivot && pivot != v) {
                err = "clashes on two " + std::string(existential(lit) ? "existential" : "universal") +
                      " variables " + std::to_string(pivot) + " and " + std::to_string(v);
                return false;
            }
            pivot = v;
        }
        if (!pivot) {
            err = std::string("has no clashing ") + (kind == CLAUSE ? "existential" : "universal") +
                  " pivot";
            return false;
        }
        if (m1_[pivot] == 3 || m2_[pivot] == 3) {
            err = "has the pivot " + std::to_string(pivot) + " in both signs in an antecedent";
            return false;
        }
        for (int lit : a.lits) {
            int v = std::abs(lit);
            if (v == pivot) continue;
            uint8_t x = m1_[v], y = m2_[v];
            if (!y || (x | y) != 3) continue;  // only variables that meet in both signs
            if (own_type(lit, kind)) {
                err = "clashes on the pivot " + std::to_string(pivot) + " and on " +
                      std::to_string(v);
                return false;
            }
            if (!long_dist_) {
                err = "clashes on the pivot " + std::to_string(pivot) + " and on the " +
                      (existential(lit) ? "existential " : "universal ") + std::to_string(v) +
                      " (long-distance resolution is not enabled)";
                return false;
            }
            if (level(lit) < level(pivot)) {
                err = "merges " + std::to_string(v) + " in both signs, which is quantified "
                      "outside the pivot " + std::to_string(pivot);
                return false;
            }
        }
        for (int lit : a.lits)
            if (std::abs(lit) != pivot) out.push_back(lit);
        for (int lit : b.lits)
            if (std::abs(lit) != pivot && !(m1_[std::abs(lit)] & bit(lit))) out.push_back(lit);
        return true;
    }

    const Formula& f_;
    bool long_dist_;
    bool strict_;
    std::unique_ptr<StdDependencies> deps_;
    std::vector<int> own_vars_;  // scratch of has_dependent
    size_t dep_reductions_ = 0;
    std::vector<uint8_t> m1_, m2_, mr_;
    std::vector<std::vector<int>> cover_clauses_;  // clauses as written, tautologies left out
    std::unordered_set<std::string> input_sets_;
    std::vector<int> kinds_;
    size_t cover_hint_ = 0;
};

}  // namespace qbfcert
