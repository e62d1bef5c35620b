// Decision heuristics of tessik: search preparation, per-level decision orders, decisions, score
// bumps and decay, and the zero-level passes.
//
// Written first by the database engineer: bump_constraint_scores and check_ordered_vars, which
// keep every level's order sorted by activity when learnt constraints raise scores. The rest of
// this file (prepare_search, sort_ordered_vars, decide, decay_scores, zero_level_units,
// zero_level_pures) belongs to the search engineer.
#include "qbfsolver.h"

#include <algorithm>
#include <cstdio>

namespace {
// How many places ahead in a level's order the variable records are fetched.
constexpr size_t kRecordsAhead = 16;
}  // namespace

// The order invariants of one level: every listed variable is on that level, knows its own
// position, and activities never increase along the list.
void QbfSolver::check_ordered_vars(int ql) {
  const std::vector<int>& ordered_vars = _ordered_vars[ql];
  for (size_t i = 0; i < ordered_vars.size(); ++i) {
    // Sorted by activity, the records lie scattered: those a few places ahead are fetched.
    if (i + kRecordsAhead < ordered_vars.size()) fetch_record(ordered_vars[i + kRecordsAhead]);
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

// Builds the search state before solving: start time, per-level orders sorted by the
// occurrence counts of the clauses read, level types, cube marks, cursor and counters.
void QbfSolver::prepare_search() {
  _start_cpu_time = cpu_time_ms();
  for (std::vector<int>& ordered_vars : _ordered_vars) ordered_vars.clear();
  _num_cls_at_start = (int)_cls.size();

  int n = num_variables();
  _num_assigned_in_cube = 0;

  // Two passes over the variable records: marks, levels and types; then the orders and scores.
  _max_qlevel = 0;
  int num_univ = 0;
  for (int v = 1; v <= n; ++v) {
    _vars[v].set_cube_mark(2);
    if (_vars[v].qlevel() > _max_qlevel) _max_qlevel = _vars[v].qlevel();
    if (_vars[v].qtype() == Q_FORALL) ++num_univ;
  }

  _ordered_vars.assign((size_t)_max_qlevel + 1, std::vector<int>());
  _qtypes.assign((size_t)_max_qlevel + 2, 0);
  for (int ql = 0; ql < (int)_qtypes.size(); ++ql) _qtypes[ql] = ql & 1;

  for (int v = 1; v <= n; ++v) {
    QVar& var = _vars[v];
    int ql = var.qlevel();
    QASSERT(_qtypes[ql] == var.qtype());
    var.set_var_score_pos((int)_ordered_vars[ql].size());
    _ordered_vars[ql].push_back(v);
    var.lit_score[0] = (uint32_t)var.lit_count[0];
    var.lit_score[1] = (uint32_t)var.lit_count[1];
  }
  sort_ordered_vars();

  _dlevel = 0;
  if (_assignment_stack.empty()) _assignment_stack.resize(1);
  _dec_qlevel = 0;
  _dec_pos = 0;
  _num_free_vars = n;
  _num_free_univ_vars = num_univ;
  _next_score_decay = _score_decay_interval;
  _next_cleanup = _cleanup_interval;
}

// Orders every level by activity, highest first; the sort is stable, so variables of equal
// activity keep their order (increasing index after prepare_search).
void QbfSolver::sort_ordered_vars() {
  std::vector<std::pair<unsigned, int>> qset;
  for (int ql = 0; ql < (int)_ordered_vars.size(); ++ql) {
    std::vector<int>& qline = _ordered_vars[ql];
    int sz = (int)qline.size();
    qset.clear();
    for (int v : qline) qset.emplace_back(variable(v).activity(), v);
    QASSERT(qset.size() == qline.size());
    std::stable_sort(qset.begin(), qset.end(),
                     [](const std::pair<unsigned, int>& a, const std::pair<unsigned, int>& b) {
                       return a.first > b.first;
                     });
    qline.clear();
    for (size_t i = 0; i < qset.size(); ++i) {
      const std::pair<unsigned, int>& entry = qset[i];
      if (i + kRecordsAhead < qset.size()) fetch_record(qset[i + kRecordsAhead].second);
      variable(entry.second).set_var_score_pos((int)qline.size());
      qline.push_back(entry.second);
    }
    QASSERT(((int)qline.size()) == sz);
    check_ordered_vars(ql);
  }
}

// Queues the next decision. Levels are decided from the outermost inwards; an existential level
// is scanned from its most active variable, a universal one from its least active variable.
// Returns false when no variable is left to decide (or there were no clauses at all).
bool QbfSolver::decide() {
  if (!_implication_queue.empty()) return true;
  if (_num_cls_at_start == 0) return false;
  while (true) {
    const std::vector<int>& ordered_vars = _ordered_vars[_dec_qlevel];
    int size = (int)ordered_vars.size();
    int step = (_dec_qlevel & 1) ? -1 : 1;
    int found = 0;
    while (_dec_pos >= 0 && _dec_pos < size) {
      int v = ordered_vars[_dec_pos];
      if (_vars[v].value() == UNKNOWN) {
        found = v;
        break;
      }
      _dec_pos += step;
    }
    if (found != 0) {
      QVar& var = _vars[found];
      unsigned lit = var.lit_score[0] < var.lit_score[1] ? 2u * found + 1 : 2u * found;
      QASSERT(lit>=2 && lit < (_vars.size()*2));
      ++_dlevel;
      if ((int)_assignment_stack.size() <= _dlevel) _assignment_stack.resize(_dlevel + 1);
      _assignment_stack[_dlevel].clear();
      queue_implication((int)lit, QIMPLICATION_ANTE_FREE_DECISION);
      ++_num_decisions;
      return true;
    }
    ++_dec_qlevel;
    if (_dec_qlevel > _max_qlevel) {
      _dec_qlevel = _max_qlevel;
      _dec_pos = 0;
      return false;
    }
    _dec_pos = (_dec_qlevel & 1) ? (int)_ordered_vars[_dec_qlevel].size() - 1 : 0;
  }
}

// Halves every literal score and every constraint activity. Halving keeps each order sorted.
void QbfSolver::decay_scores() {
  for (int ql = 0; ql < (int)_ordered_vars.size(); ++ql) check_ordered_vars(ql);
  int n = num_variables();
  for (int v = 1; v <= n; ++v) {
    _vars[v].lit_score[0] >>= 1;
    _vars[v].lit_score[1] >>= 1;
  }
  for (QClause& cl : _cls) cl.set_activity(cl.activity() >> 1);
  for (QCube& cb : _cubes) cb.set_activity(cb.activity() >> 1);
  for (int ql = 0; ql < (int)_ordered_vars.size(); ++ql) check_ordered_vars(ql);
}

// Unit clauses of the formula read: a clause whose only existential literal has no universal
// literal before it is marked satisfied for good and its literal queued at level 0. A clause
// without existential literals makes the formula false.
int QbfSolver::zero_level_units() {
  QASSERT(dlevel() == 0);
  for (int i = 0; i < (int)_cls.size(); ++i) {
    QClause& cl = _cls[i];
    if (cl.status() == Q_INVALID) continue;
    if (cl.num_lits() == 0) {
      std::fprintf(stderr, "All universal clause found, Q-CNF unsatisfiable!\n");
      _status = RESULT_UNSAT;
      return RESULT_UNSAT;
    }
    int num_exist = 0;
    int num_univ_before = 0;
    int last_exist = 0;
    for (int j = 0; j < cl.num_lits(); ++j) {
      const QLit& lit = cl.literal(j);
      QASSERT(lit.qtype() == variable(lit.var_index()).qtype());
      if (lit.qtype() == Q_EXISTS) {
        ++num_exist;
        last_exist = lit.s_var();
      } else if (num_exist == 0) {
        ++num_univ_before;
      }
    }
    if (num_exist == 1 && num_univ_before == 0) {
      cl.set_status(Q_SAT_CL);
      QASSERT(cl.status() == Q_SAT_CL || cl.num_lits() < 2);
      queue_implication(last_exist, i);
    } else if (num_exist == 0) {
      std::fprintf(stderr, "All universal clause found, Q-CNF unsatisfiable!\n");
      _status = RESULT_UNSAT;
      return RESULT_UNSAT;
    }
  }
  return _status;
}

// Pure literals of the formula read, set at level 0: a pure existential literal true, a pure
// universal literal false. Variables in no clause are left out of the free count. Then
// everything queued at level 0 is propagated.
int QbfSolver::zero_level_pures() {
  QASSERT(dlevel() == 0);
  int n = num_variables();
  for (int v = 1; v <= n; ++v) {
    QVar& var = _vars[v];
    bool pos = var.lit_count[0] > 0;
    bool neg = var.lit_count[1] > 0;
    if (pos && neg) continue;
    if (!pos && !neg) {
      --_num_free_vars;
      if (var.qtype() == Q_FORALL) --_num_free_univ_vars;
      continue;
    }
    bool exist = var.qtype() == Q_EXISTS;
    // The literal that becomes true: the occurring one for an existential, its complement for
    // a universal.
    int lit = 2 * v + ((pos == exist) ? 0 : 1);
    queue_implication(lit, QIMPLICATION_ANTE_PURE_LITERAL);
  }
  if (!deduce()) return RESULT_UNSAT;
  return _num_free_vars == 0 ? RESULT_SAT : RESULT_UNDETERMINED;
}
