// Decision heuristics of tessik: search preparation, per-level decision orders, decisions, score
// bumps and decay, and the zero-level passes.
//
// Written first by the database engineer: bump_constraint_scores and check_ordered_vars, which
// keep every level's order sorted by activity when learnt constraints raise scores. The rest of
// this file (prepare_search, sort_ordered_vars, decide, decay_scores, zero_level_units,
// zero_level_pures) belongs to the search engineer.
#include "qbfsolver.h"

// The order invariants of one level: every listed variable is on that level, knows its own
// position, and activities never increase along the list.
void QbfSolver::check_ordered_vars(int ql) {
  const std::vector<int>& ordered_vars = _ordered_vars[ql];
  for (size_t i = 0; i < ordered_vars.size(); ++i) {
    QASSERT(variable(ordered_vars[i]).qlevel() == ql);
    QASSERT(variable(ordered_vars[i]).var_score_pos() == (int)i);
    if (i > 0) QASSERT(variable(ordered_vars[i]).activity() <= variable(ordered_vars[i-1]).activity());
  }
}

// Raises the score of every literal of a new learnt clause (cube) by one and moves each variable
// whose activity grew to the front of its run of equal activities with one swap. Only the two
// swapped places can break the order, so the invariants are checked there, before and after.
void QbfSolver::bump_constraint_scores(int index, bool is_clause) {
  QClause& c = is_clause ? static_cast<QClause&>(clause(index)) : static_cast<QClause&>(cube(index));
  QLit* lits = c.literals();
  int n = c.num_lits();
  for (int k = 0; k < n; ++k) {
    int v = lits[k].var_index();
    QVar& var = variable(v);
    unsigned before = var.activity();
    var.lit_score[lits[k].sign()] += 1;
    unsigned after = var.activity();
    if (after == before) continue;
    int p = var.var_score_pos();
    std::vector<int>& ordered_vars = _ordered_vars[var.qlevel()];
    QASSERT(p >= 0 && p < (int)ordered_vars.size() && ordered_vars[p] == v);
    if (p == 0) continue;
    int j = p - 1;
    while (j >= 0 && variable(ordered_vars[j]).activity() < after) --j;
    int t = j + 1;
    if (t == p) continue;
    int other = ordered_vars[t];
    QASSERT(variable(other).activity() == before);
    ordered_vars[t] = v;
    ordered_vars[p] = other;
    var.set_var_score_pos(t);
    variable(other).set_var_score_pos(p);
    _total_bubble_move += (uint32_t)(p - t);
    // Local invariants around the two places that changed.
    QASSERT(t == 0 || variable(ordered_vars[t]).activity() <= variable(ordered_vars[t-1]).activity());
    QASSERT(variable(ordered_vars[t+1]).activity() <= variable(ordered_vars[t]).activity());
    QASSERT(variable(ordered_vars[p]).activity() <= variable(ordered_vars[p-1]).activity());
    QASSERT(p + 1 >= (int)ordered_vars.size() ||
            variable(ordered_vars[p+1]).activity() <= variable(ordered_vars[p]).activity());
  }
}
