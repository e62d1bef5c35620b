// Conflict analysis: firstUIP learning by Q-resolution with universal reduction, with the
// report of every recorded clause, and the naive analysis that flips the latest open
// existential decision without learning.
#include <algorithm>
#include <cstdio>

#include "qbf_sets.h"
#include "qbfsolver.h"

// Puts the literals of a conflicting clause into the working sets.
void QbfSolver::load_clause(int cl_idx) {
  QClause& cl = _cls[cl_idx];
  for (int j = 0; j < cl.num_lits(); ++j) {
    int lit = cl.literal(j).s_var();
    QVar& qvar = _vars[lit >> 1];
    if (qvar.qtype() == Q_FORALL) {
      insert_level_literal(_conf_univ, qvar.qlevel(), lit);
    } else {
      int qval = literal_value((unsigned)lit);
      QASSERT(qval == 0);
      insert_by_recency(_conf_exist, _vars, lit >> 1);
    }
  }
}

// One resolution step on the most recently assigned existential variable of the resolvent with
// the clause that implied it; returns that clause's index.
int QbfSolver::resolve() {
  std::vector<int>& conf_exist = _conf_exist;
  QASSERT(!conf_exist.empty());
  int v = conf_exist.front();
  conf_exist.erase(conf_exist.begin());
  const QVar& var = _vars[v];
  int ante = var.antecedent();
  QASSERT(ante >= 0);
  int dl = var.dlevel();
  int res_pos = var.asgn_stack_pos();
  QClause& cl = _cls[ante];
  for (int j = 0; j < cl.num_lits(); ++j) {
    int lit = cl.literal(j).s_var();
    const QVar& qvar = _vars[lit >> 1];
    int qval = literal_value((unsigned)lit);
    if (qvar.qtype() == Q_FORALL) {
      if (qvar.qlevel() < var.qlevel()) {
        QASSERT(qval == 0);
      } else if (qval == 1) {
        QASSERT(dl < qvar.dlevel() || (dl == qvar.dlevel() && res_pos < qvar.asgn_stack_pos()));
      }
      insert_level_literal(_conf_univ, qvar.qlevel(), lit);
    } else if ((lit >> 1) != v) {
      QASSERT(qval == 0);
      insert_by_recency(_conf_exist, _vars, lit >> 1);
    } else {
      QASSERT(qval == 1);
    }
  }
  return ante;
}

// The resolvent is asserting when its latest existential variable is alone on its decision
// level and every universal literal that could keep it from being unit after backtracking is
// false below that level.
bool QbfSolver::is_asserting() {
  const QVar& q = _vars[_conf_exist[0]];
  if (_conf_exist.size() > 1 && _vars[_conf_exist[1]].dlevel() == q.dlevel()) return false;
  for (const std::pair<int, int>& item : _conf_univ) {
    int lvl = item.first;
    int lit = item.second;
    const QVar& uvar = _vars[lit >> 1];
    if (uvar.value() == UNKNOWN || uvar.dlevel() >= q.dlevel()) {
      if (lvl < q.qlevel()) return false;
    } else if (literal_value((unsigned)lit) == 1) {
      return false;
    }
  }
  return true;
}

// The unit literal of a stored clause: its one unassigned existential literal, provided no
// literal is true and no unassigned universal literal is on a lower level; 0 otherwise.
int QbfSolver::find_asserting_literal(int cl_idx) {
  QClause& cl = _cls[cl_idx];
  int candidate = 0;
  int min_univ_level = -1;
  for (int j = 0; j < cl.num_lits(); ++j) {
    const QLit& word = cl.literal(j);
    int lit = word.s_var();
    int val = literal_value((unsigned)lit);
    if (val == 1) return 0;
    if (val != UNKNOWN) continue;
    const QVar& qvar = _vars[lit >> 1];
    if (qvar.qtype() == Q_FORALL) {
      if (min_univ_level < 0 || qvar.qlevel() < min_univ_level) min_univ_level = qvar.qlevel();
    } else {
      if (candidate != 0) return 0;
      candidate = lit;
    }
  }
  if (candidate == 0) return 0;
  if (min_univ_level >= 0 && min_univ_level < _vars[candidate >> 1].qlevel()) return 0;
  return candidate;
}

int QbfSolver::analyze_conflict(int cl_idx) {
  QASSERT(_conf_exist.empty());
  QASSERT(_conf_univ.empty());
  _resolution_trace.clear();
  _resolution_trace.emplace_back(0, cl_idx);
  load_clause(cl_idx);

  // Resolve until the resolvent is asserting on a level opened by an existential decision.
  while (true) {
    if (_conf_exist.empty() || _vars[_conf_exist[0]].dlevel() == 0) {
      _conflicts.clear();
      _conf_exist.clear();
      _conf_univ.clear();
      return -1;
    }
    int v = _conf_exist[0];
    int c = resolve();
    _resolution_trace.emplace_back(v, c);
    if (_conf_exist.empty() || _vars[_conf_exist[0]].dlevel() == 0) {
      _conflicts.clear();
      _conf_exist.clear();
      _conf_univ.clear();
      return -1;
    }
    if (!is_asserting()) continue;
    int decision_lit = assignments(_vars[_conf_exist[0]].dlevel())[0];
    if (_vars[decision_lit >> 1].qtype() == Q_FORALL) continue;
    break;
  }

  // Backtrack level: the second latest existential level, raised by the universal literals
  // below the asserting variable's quantifier level.
  const QVar& assert_var = _vars[_conf_exist[0]];
  int backtrack_dl = _conf_exist.size() > 1 ? _vars[_conf_exist[1]].dlevel() : 0;
  for (const std::pair<int, int>& item : _conf_univ) {
    if (item.first >= assert_var.qlevel()) continue;
    int lit = item.second;
    QASSERT(literal_value(lit) == 0);
    backtrack_dl = std::max(backtrack_dl, _vars[lit >> 1].dlevel());
  }
  QASSERT(backtrack_dl < assert_var.dlevel());

  // The learnt clause: the existential literals, latest first, then the universal literals
  // that universal reduction keeps.
  std::vector<int>& newlits = _learnt_lits;
  newlits.clear();
  int max_exist_level = -1;
  for (int v : _conf_exist) {
    newlits.push_back(2 * v + _vars[v].value());
    max_exist_level = std::max(max_exist_level, _vars[v].qlevel());
  }
  for (const std::pair<int, int>& item : _conf_univ)
    if (item.first <= max_exist_level) newlits.push_back(item.second);
  _conf_exist.clear();
  _conf_univ.clear();

  backtrack(backtrack_dl + 1);
  for (int idx : _conflicts) {
    if (idx >= 0)
      QASSERT(!is_conflicting_clause(idx));
    else
      QASSERT(!is_satisfied_cube(get_cube_index(idx)));
  }
  _conflicts.clear();

  int cl = add_conflict_clause(newlits);
  if (cl < 0) {
    _status = RESULT_MEM_OUT;
    return -1;
  }

  std::printf("New conflict clause added with %d literals.\n", (int)newlits.size());
  std::printf("Clause %d:", cl);
  print_clause(cl);
  std::printf("Resolved by clauses: ");
  for (size_t k = 0; k < _resolution_trace.size(); ++k) {
    int idx = _resolution_trace[k].second;
    const char* mark = _cls[idx].status() == Q_CONFLICT_CL ? "*" : "";
    if (k == 0)
      std::printf("%d%s ", idx, mark);
    else
      std::printf("%d%s(%d) ", idx, mark, _resolution_trace[k].first);
  }
  std::printf("\n\n");

  int lit = find_asserting_literal(cl);
  QASSERT(lit != 0);
  QASSERT(lit>>1 == int(newlits[0]>>1));
  queue_implication(lit, cl);
  // The self-check runs once the asserted literal is queued: until then the new clause is
  // unit with a false watch, which the watch rule of the check would take for a fault.
  if (_pool_enlarged) {
    check_consistency(false);
    _pool_enlarged = false;
  }
  return backtrack_dl;
}

// Flips the latest existential decision that has not been flipped yet; learns nothing.
int QbfSolver::analyze_conflict_naive() {
  _implication_queue.clear();
  int cl_idx = _conflicts[0];
  QASSERT(cl_idx >= 0);
  QClause& cl = _cls[cl_idx];
  QASSERT(cl.status() != Q_INVALID);
  int max_dl = -1;
  for (int j = 0; j < cl.num_lits(); ++j) {
    const QLit& lit = cl.literal(j);
    if (lit.qtype() == Q_FORALL)
      QASSERT(litelem_value(lit) != 1);
    else
      QASSERT(litelem_value(lit) == 0);
    max_dl = std::max(max_dl, _vars[lit.var_index()].dlevel());
  }
  _conflicts.clear();
  if (max_dl < 1) {
    backtrack(0);
    return -1;
  }
  for (int i = max_dl; i >= 1; --i) {
    int decision = assignments(i)[0];
    QASSERT(literal_value(decision) == 1);
    const QVar& var = _vars[decision >> 1];
    if (var.qtype() == Q_EXISTS && var.antecedent() != QIMPLICATION_ANTE_FLIPPED_DECISION) {
      queue_implication(decision ^ 1, QIMPLICATION_ANTE_FLIPPED_DECISION);
      backtrack(i);
      return i - 1;
    }
  }
  backtrack(0);
  return -1;
}
