#include "extract.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace qbfcert {

namespace {

const uint32_t NONE = std::numeric_limits<uint32_t>::max();

// Per-variable scratch with stamps, so that loading a constraint costs its length only.
struct VarTable {
    std::vector<uint32_t> stamp;
    std::vector<uint8_t> signs;  // 1 positive, 2 negative
    std::vector<uint32_t> mu;    // merge function, NONE when not merged
    uint32_t cur = 0;

    explicit VarTable(int n) : stamp(n + 1, 0), signs(n + 1, 0), mu(n + 1, NONE) {}
    void clear() { ++cur; }
    uint8_t get(int v) const { return stamp[v] == cur ? signs[v] : 0; }
    uint32_t merge(int v) const { return stamp[v] == cur ? mu[v] : NONE; }
    void add(int lit) {
        int v = std::abs(lit);
        if (stamp[v] != cur) {
            stamp[v] = cur;
            signs[v] = 0;
            mu[v] = NONE;
        }
        signs[v] |= lit > 0 ? 1 : 2;
    }
    void set_merge(int v, uint32_t node) { mu[v] = node; }
};

}  // namespace

Extraction extract_certificate(const Formula& f, const Trace& trace,
                               const std::vector<int>& kinds, Aig*& aig) {
    Extraction ex;
    aig = nullptr;
    const std::vector<TraceStep>& steps = trace.steps;
    const size_t n = steps.size();
    ex.true_formula = trace.result == "SAT";
    const int K = ex.true_formula ? ProofChecker::CUBE : ProofChecker::CLAUSE;
    const int cert_type = ex.true_formula ? EXISTS : FORALL;
    // g(l): the literal that holds when l is falsified (clauses) or satisfied (cubes).
    auto goal = [&](int lit) { return K == ProofChecker::CLAUSE ? -lit : lit; };

    // Step positions by id, and the empty constraint the proof ends in.
    std::vector<std::pair<uint32_t, uint32_t>> by_id(n);
    for (size_t i = 0; i < n; ++i) by_id[i] = {steps[i].id, static_cast<uint32_t>(i)};
    std::sort(by_id.begin(), by_id.end());
    auto position = [&](uint32_t id) {
        auto it = std::lower_bound(by_id.begin(), by_id.end(), std::make_pair(id, 0u));
        return it->second;  // the checker made sure every antecedent exists
    };
    size_t root = n;
    for (size_t i = 0; i < n && root == n; ++i)
        if (steps[i].lits.empty() && (kinds[i] & K)) root = i;
    if (root == n) {
        ex.error = std::string("the trace derives no empty ") +
                   (ex.true_formula ? "cube" : "clause");
        return ex;
    }
    std::vector<uint8_t> in_cone(n, 0);
    in_cone[root] = 1;
    for (size_t i = root + 1; i-- > 0;) {
        if (!in_cone[i]) continue;
        ++ex.steps_used;
        for (uint32_t a : steps[i].ants) in_cone[position(a)] = 1;
    }

    // Inputs: every variable of the other type.
    std::vector<int> input_vars;
    std::vector<uint32_t> node(f.num_vars + 1, NONE);
    for (int v = 1; v <= f.num_vars; ++v)
        if (f.qtype[v] != cert_type) input_vars.push_back(v);
    aig = new Aig(input_vars);
    for (size_t k = 0; k < input_vars.size(); ++k) node[input_vars[k]] = aig->input(k);

    // Merged variables of each cone step with their functions, flat.
    std::vector<uint32_t> merged_start(n + 1, 0);
    std::vector<int> merged_var;
    std::vector<uint32_t> merged_mu;
    // Steps with reduction entries keep their literals (merged ones once) for the conditions.
    std::vector<uint32_t> chain_start(n, NONE), chain_end(n, 0), chain_cursor(n, 0), chain_node(n, 1);
    std::vector<int> chain_lit;
    std::vector<uint32_t> chain_mu;
    // Entries: (variable, step, value), in trace order.
    std::vector<int> entry_var;
    std::vector<uint32_t> entry_step, entry_value;

    VarTable ta(f.num_vars), tb(f.num_vars), tr(f.num_vars), ts(f.num_vars);
    auto load = [&](VarTable& t, size_t i) {
        t.clear();
        for (int lit : steps[i].lits) t.add(lit);
        for (uint32_t k = merged_start[i]; k < merged_start[i + 1]; ++k)
            t.set_merge(merged_var[k], merged_mu[k]);
    };
    // Value v needs in a constraint loaded in t (plain literal or merge function), NONE if absent.
    auto need = [&](const VarTable& t, int v) -> uint32_t {
        uint8_t s = t.get(v);
        if (s == 3) return t.merge(v);
        if (s == 0) return NONE;
        return goal(s == 1 ? v : -v) > 0 ? 1u : 0u;
    };
    std::vector<int> rlits;  // the constraint before reduction

    for (size_t i = 0; i <= root; ++i) {
        merged_start[i + 1] = merged_start[i];
        if (!in_cone[i]) continue;
        const TraceStep& s = steps[i];
        if (s.ants.empty()) continue;
        rlits.clear();
        tr.clear();
        if (s.ants.size() == 1) {
            size_t a = position(s.ants[0]);
            load(tr, a);
            rlits = steps[a].lits;
        } else {
            size_t a = position(s.ants[0]), b = position(s.ants[1]);
            load(ta, a);
            load(tb, b);
            int pivot = 0;
            for (int lit : steps[a].lits) {
                int v = std::abs(lit);
                if (f.qtype[v] == cert_type) continue;
                uint8_t x = ta.get(v), y = tb.get(v);
                if ((x == 1 && y == 2) || (x == 2 && y == 1)) pivot = v;
            }
            // The antecedent whose pivot literal holds when the pivot is true is walked into
            // then.
            bool a_on_true = goal(ta.get(pivot) == 1 ? pivot : -pivot) > 0;
            for (int lit : steps[a].lits)
                if (std::abs(lit) != pivot) {
                    rlits.push_back(lit);
                    tr.add(lit);
                }
            for (int lit : steps[b].lits)
                if (std::abs(lit) != pivot) {
                    if (!(tr.get(std::abs(lit)) & (lit > 0 ? 1 : 2))) rlits.push_back(lit);
                    tr.add(lit);
                }
            for (int lit : rlits) {
                int v = std::abs(lit);
                if (f.qtype[v] != cert_type || tr.get(v) != 3 || tr.merge(v) != NONE) continue;
                uint32_t na = need(ta, v), nb = need(tb, v);
                if (na == NONE) na = nb;
                if (nb == NONE) nb = na;
                uint32_t on_true = a_on_true ? na : nb, on_false = a_on_true ? nb : na;
                tr.set_merge(v, aig->make_ite(node[pivot], on_true, on_false));
            }
        }
        // Compare with the step itself: kept variables carry their merge functions on,
        // removed ones get entries.
        ts.clear();
        int max_kept = -1;
        for (int lit : s.lits) {
            ts.add(lit);
            max_kept = std::max(max_kept, f.level[std::abs(lit)]);
        }
        int min_removed = std::numeric_limits<int>::max();
        size_t first_entry = entry_var.size();
        for (int lit : rlits) {
            int v = std::abs(lit);
            uint8_t r = tr.get(v), k = ts.get(v);
            if (r == 3 && lit < 0) continue;  // a merged variable once
            if (k == r) {
                if (r == 3) {
                    merged_var.push_back(v);
                    merged_mu.push_back(tr.merge(v));
                    ++merged_start[i + 1];
                }
                continue;
            }
            if (k != 0) {
                ex.error = "step " + std::to_string(s.id) + " drops one sign of the merged "
                           "variable " + std::to_string(v) + ", which the extraction does not "
                           "support";
                delete aig;
                aig = nullptr;
                return ex;
            }
            entry_var.push_back(v);
            entry_step.push_back(static_cast<uint32_t>(i));
            entry_value.push_back(need(tr, v));
            min_removed = std::min(min_removed, f.level[v]);
        }
        if (entry_var.size() == first_entry) continue;
        if (max_kept >= min_removed) ex.needs_check = true;
        // The step's literals by level, for conditions built prefix by prefix.
        chain_start[i] = chain_cursor[i] = static_cast<uint32_t>(chain_lit.size());
        for (int lit : s.lits) {
            int v = std::abs(lit);
            if (ts.get(v) == 3) {
                if (lit < 0) continue;
                chain_lit.push_back(v);
                uint32_t mu = NONE;
                for (uint32_t k = merged_start[i]; k < merged_start[i + 1]; ++k)
                    if (merged_var[k] == v) mu = merged_mu[k];
                chain_mu.push_back(mu);
            } else {
                chain_lit.push_back(lit);
                chain_mu.push_back(NONE);
            }
        }
        chain_end[i] = static_cast<uint32_t>(chain_lit.size());
        // Sort the step's slice of both arrays by level, then by literal, so that steps
        // over the same literals build the same gates (structural hashing shares them).
        std::vector<std::pair<int64_t, size_t>> order;
        for (uint32_t k = chain_start[i]; k < chain_end[i]; ++k) {
            int lit = chain_lit[k];
            int64_t key = (int64_t(f.level[std::abs(lit)]) << 33) | (int64_t(std::abs(lit)) << 1) | (lit < 0);
            order.push_back({key, k});
        }
        std::sort(order.begin(), order.end());
        std::vector<int> sl;
        std::vector<uint32_t> sm;
        for (auto& o : order) {
            sl.push_back(chain_lit[o.second]);
            sm.push_back(chain_mu[o.second]);
        }
        std::copy(sl.begin(), sl.end(), chain_lit.begin() + chain_start[i]);
        std::copy(sm.begin(), sm.end(), chain_mu.begin() + chain_start[i]);
    }
    ex.entries = entry_var.size();

    // Condition of a step for a variable at level L: the step's literals before L.
    auto condition = [&](uint32_t i, int L) {
        uint32_t& c = chain_cursor[i];
        while (c < chain_end[i] && f.level[std::abs(chain_lit[c])] < L) {
            int lit = chain_lit[c];
            uint32_t mu = chain_mu[c];
            uint32_t x = node[std::abs(lit)];
            uint32_t holds = mu != NONE ? aig->make_xnor(x, mu) : (goal(lit) > 0 ? x : x ^ 1);
            chain_node[i] = aig->make_and(chain_node[i], holds);
            ++c;
        }
        return chain_node[i];
    };

    // Entries bucketed by variable, keeping trace order.
    std::vector<uint32_t> bucket(f.num_vars + 2, 0);
    for (int v : entry_var) ++bucket[v + 1];
    for (int v = 1; v <= f.num_vars + 1; ++v) bucket[v] += bucket[v - 1];
    std::vector<uint32_t> by_var(entry_var.size());
    {
        std::vector<uint32_t> fill(bucket.begin(), bucket.end() - 1);
        for (size_t e = 0; e < entry_var.size(); ++e) by_var[fill[entry_var[e]]++] = static_cast<uint32_t>(e);
    }
    std::vector<int> order;
    for (int v = 1; v <= f.num_vars; ++v)
        if (f.qtype[v] == cert_type) order.push_back(v);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return f.level[a] < f.level[b]; });
    for (int v : order) {
        uint32_t acc = 0;
        for (uint32_t k = bucket[v + 1]; k-- > bucket[v];) {
            uint32_t e = by_var[k];
            // The same value either way: the condition's gates are not built for it.
            if (entry_value[e] == acc) continue;
            acc = aig->make_ite(condition(entry_step[e], f.level[v]), entry_value[e], acc);
        }
        node[v] = acc;
    }
    for (int v = 1; v <= f.num_vars; ++v)
        if (f.qtype[v] == cert_type) aig->add_output(node[v], v);
    ex.ok = true;
    return ex;
}

}  // namespace qbfcert
