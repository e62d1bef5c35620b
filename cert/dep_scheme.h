// The standard dependency scheme, computed from the formula alone: y depends on x (x quantified
// before y, of the other type) when some clause holding x and some clause holding y are joined
// by a chain of clauses in which each neighbouring pair shares an existential variable
// quantified after x. Tautologies are left out and every clause first loses its trailing
// universal literals (those with no existential literal quantified inside them), which keeps
// the formula equivalent and is what a solver's reader does too.
//
// Queries are answered from the clause components of x's level, built once per level when
// first asked for: a union-find over the existential variables of higher levels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cert_formula.h"

namespace qbfcert {

class StdDependencies {
public:
    explicit StdDependencies(const Formula& f) : f_(f) {
        std::vector<uint32_t> count(f.num_vars + 2, 0);
        std::vector<int> mark(f.num_vars + 1, 0);
        std::vector<int> kept;
        for (const auto& c : f.clauses) {
            kept.clear();
            bool taut = false;
            int max_exist = -1;
            for (int lit : c) {
                int v = std::abs(lit);
                int b = lit > 0 ? 1 : 2;
                if (mark[v] & (3 - b)) taut = true;
                if (mark[v] & b) continue;
                mark[v] |= b;
                kept.push_back(lit);
                if (f.qtype[v] == EXISTS && f.level[v] > max_exist) max_exist = f.level[v];
            }
            for (int lit : c) mark[std::abs(lit)] = 0;
            if (taut) continue;
            clause_start_.push_back(static_cast<uint32_t>(clause_vars_.size()));
            for (int lit : kept) {
                int v = std::abs(lit);
                if (f.qtype[v] == FORALL && f.level[v] > max_exist) continue;
                clause_vars_.push_back(v);
                ++count[v];
            }
        }
        clause_start_.push_back(static_cast<uint32_t>(clause_vars_.size()));
        num_clauses_ = clause_start_.size() - 1;
        occ_start_.assign(f.num_vars + 2, 0);
        for (int v = 1; v <= f.num_vars; ++v) occ_start_[v + 1] = occ_start_[v] + count[v];
        occ_.resize(clause_vars_.size());
        std::vector<uint32_t> fill(occ_start_.begin(), occ_start_.end() - 1);
        for (uint32_t c = 0; c < num_clauses_; ++c)
            for (uint32_t i = clause_start_[c]; i < clause_start_[c + 1]; ++i)
                occ_[fill[clause_vars_[i]]++] = c;
        comp_.resize(f.max_level + 1);
        stamp_.assign(f.num_vars + 1 + num_clauses_, 0);
    }

    // True when y depends on x: x before y, types differ, and the two are x-connected.
    bool depends(int x, int y) {
        if (f_.level[y] <= f_.level[x] || f_.qtype[x] == f_.qtype[y]) return false;
        const std::vector<uint32_t>& comp = components(f_.level[x]);
        if (x != marked_) {
            ++cur_stamp_;
            marked_ = x;
            for (uint32_t i = occ_start_[x]; i < occ_start_[x + 1]; ++i)
                stamp_[comp[occ_[i]]] = cur_stamp_;
        }
        for (uint32_t i = occ_start_[y]; i < occ_start_[y + 1]; ++i)
            if (stamp_[comp[occ_[i]]] == cur_stamp_) return true;
        return false;
    }

    // Batched form of depends() for one constraint: mark_dependents(L, ys) marks the clause
    // components, at level L, of the variables ys quantified after L; then has_marked(x) tells,
    // for x at level L of the other type than every y, whether some y depends on x. The clauses
    // of an existential quantified after L all lie in one component (it joins them), so marking
    // costs one lookup for it and a walk of its clauses only for a universal.
    void mark_dependents(int L, const int* ys, size_t n) {
        const std::vector<uint32_t>& comp = components(L);
        ++mark_stamp_;
        if (mark_.size() < stamp_.size()) mark_.assign(stamp_.size(), 0);
        for (size_t k = 0; k < n; ++k) {
            int y = ys[k];
            if (f_.level[y] <= L) continue;
            uint32_t b = occ_start_[y], e = occ_start_[y + 1];
            if (f_.qtype[y] == EXISTS) e = std::min(e, b + 1);
            for (uint32_t i = b; i < e; ++i) mark_[comp[occ_[i]]] = mark_stamp_;
        }
    }
    bool has_marked(int x) const {
        const std::vector<uint32_t>& comp = comp_[f_.level[x]];
        for (uint32_t i = occ_start_[x]; i < occ_start_[x + 1]; ++i)
            if (mark_[comp[occ_[i]]] == mark_stamp_) return true;
        return false;
    }

private:
    // Component of each clause when clauses are joined through existentials above level L.
    const std::vector<uint32_t>& components(int L) {
        std::vector<uint32_t>& comp = comp_[L];
        if (!comp.empty() || num_clauses_ == 0) return comp;
        std::vector<uint32_t> parent(f_.num_vars + 1);
        for (int v = 0; v <= f_.num_vars; ++v) parent[v] = v;
        auto find = [&](uint32_t v) {
            while (parent[v] != v) {
                parent[v] = parent[parent[v]];
                v = parent[v];
            }
            return v;
        };
        auto joins = [&](int v) { return f_.qtype[v] == EXISTS && f_.level[v] > L; };
        for (uint32_t c = 0; c < num_clauses_; ++c) {
            uint32_t first = 0;
            for (uint32_t i = clause_start_[c]; i < clause_start_[c + 1]; ++i) {
                int v = clause_vars_[i];
                if (!joins(v)) continue;
                if (!first) {
                    first = find(v);
                } else {
                    uint32_t r = find(v);
                    if (r != first) parent[r] = first;
                }
            }
        }
        comp.resize(num_clauses_);
        for (uint32_t c = 0; c < num_clauses_; ++c) {
            uint32_t id = f_.num_vars + 1 + c;  // a clause joined to nothing is its own component
            for (uint32_t i = clause_start_[c]; i < clause_start_[c + 1]; ++i)
                if (joins(clause_vars_[i])) {
                    id = find(clause_vars_[i]);
                    break;
                }
            comp[c] = id;
        }
        ++cur_stamp_;  // component ids changed meaning: forget the marked variable
        marked_ = 0;
        return comp;
    }

    const Formula& f_;
    std::vector<uint32_t> clause_start_;
    std::vector<int> clause_vars_;
    size_t num_clauses_ = 0;
    std::vector<uint32_t> occ_start_, occ_;
    std::vector<std::vector<uint32_t>> comp_;
    std::vector<uint32_t> stamp_;
    uint32_t cur_stamp_ = 0;
    std::vector<uint32_t> mark_;  // components marked by mark_dependents
    uint32_t mark_stamp_ = 0;
    int marked_ = 0;
};

}  // namespace qbfcert
