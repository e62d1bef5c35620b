// Satisfaction analysis: the three strategies run on a satisfying assignment (chronological,
// back-jumping, and cube recording with cube resolution), cube building, and the analysis of a
// satisfied learnt cube found by propagation.
#include <algorithm>
#include <cstdio>

#include "qbf_sets.h"
#include "qbfsolver.h"

namespace {
// Marks the satisfaction analysis as running for the self-check for the time of one call.
struct SatAnalysisScope {
  bool& flag;
  bool saved;
  explicit SatAnalysisScope(bool& f) : flag(f), saved(f) { flag = true; }
  ~SatAnalysisScope() { flag = saved; }
};
}  // namespace

// Highest decision level whose decision is a universal free decision, 0 when none.
static int latest_universal_decision(QbfSolver& s) {
  for (int i = s.dlevel(); i >= 1; --i) {
    const QVar& var = s._vars[s.assignments(i)[0] >> 1];
    if (var.qtype() == Q_FORALL && var.antecedent() == QIMPLICATION_ANTE_FREE_DECISION) return i;
  }
  return 0;
}

int QbfSolver::analyze_sat_naive() {
  SatAnalysisScope scope(_sat_analysis_running);
  int i = latest_universal_decision(*this);
  if (i == 0) {
    backtrack(0);
    return -1;
  }
  queue_implication(assignments(i)[0] ^ 1, QIMPLICATION_ANTE_FLIPPED_DECISION);
  backtrack(i);
  return i - 1;
}

// Flips the latest universal decision like the chronological strategy, but places the flipped
// literal on the lowest level that still keeps every original clause satisfied by the same
// literals below the flipped decision.
int QbfSolver::analyze_sat_backjump() {
  SatAnalysisScope scope(_sat_analysis_running);
  int maxdl = latest_universal_decision(*this);
  if (maxdl > 0)
    queue_implication(assignments(maxdl)[0] ^ 1, QIMPLICATION_ANTE_FLIPPED_DECISION);

  int new_max_dl = -1;
  for (int i = 0; i < (int)_cls.size(); ++i) {
    QClause& cl = _cls[i];
    if (cl.status() != Q_ORIG_CL || cl.num_lits() == 0) continue;
    for (int j = 0; j < cl.num_lits(); ++j) {
      const QLit& lit = cl.literal(j);
      if (litelem_value(lit) == 0) continue;
      int dl = _vars[lit.var_index()].dlevel();
      if (dl >= maxdl) break;
      new_max_dl = std::max(new_max_dl, dl);
    }
  }
  QASSERT(new_max_dl < maxdl);
  if (maxdl > 0) {
    // The flipped decision is still to be tried: it goes on level 0 at the lowest, and only
    // below the latest flipped universal literal, whose first branch was settled with every
    // lower level in place.
    new_max_dl = std::max(new_max_dl, 0);
    for (int i = dlevel(); i >= maxdl; --i) {
      const std::vector<int>& lits = assignments(i);
      bool flipped_univ = false;
      for (int lit : lits) {
        const QVar& var = _vars[lit >> 1];
        if (var.qtype() == Q_FORALL && var.antecedent() == QIMPLICATION_ANTE_FLIPPED_DECISION) {
          flipped_univ = true;
          break;
        }
      }
      if (flipped_univ) {
        new_max_dl = maxdl - 1;
        break;
      }
    }
  }
  backtrack(new_max_dl + 1);
  return new_max_dl;
}

// Collects true literals that together satisfy every original clause: first the only true
// literal of each clause that has one, then for every other clause not yet covered its true
// literal of highest activity, preferring innermost-level literals.
void QbfSolver::build_sat_cube(std::vector<int>& lits) {
  QASSERT(_num_assigned_in_cube == 0);
  lits.clear();
  std::vector<int>& deferred = _deferred_cls;
  deferred.clear();
  int num_orig = (int)std::min<uint32_t>(_num_orig_clauses, (uint32_t)_cls.size());
  // The pass reads every original clause: the variable records and the clause records are
  // taken through plain pointers, and each literal's value is read once.
  QVar* const vars = _vars.data();
  const QClause* const cls = _cls.data();
  const uint32_t lit_mask = QLit::_lit_mask;
  for (int i = 0; i < num_orig; ++i) {
    const QClause& cl = cls[i];
    if (cl.status() == Q_INVALID) continue;
    int count_1 = 0;
    int only = 0;
    bool covered = false;
    const QLit* const words = cl.literals();
    for (int j = 0, k = cl.num_lits(); j < k; ++j) {
      int lit = (int)(((uint32_t)words[j].val() & lit_mask) >> 2);
      const QVar& var = vars[lit >> 1];
      int value = var.value();
      if (value == UNKNOWN || (value ^ (lit & 1)) != 1) continue;
      if (var.cube_mark() == value) {
        covered = true;
        break;
      }
      ++count_1;
      if (count_1 == 2) break;
      only = lit;
    }
    if (covered) continue;
    QASSERT(count_1>0);
    if (count_1 > 1) {
      deferred.push_back(i);
      continue;
    }
    QVar& var = vars[only >> 1];
    var.set_cube_mark(var.value());
    ++_num_assigned_in_cube;
    lits.push_back(only);
  }

  // Deferred clauses by decreasing activity, then increasing index: a stable insertion sort,
  // which allocates nothing and is linear on the usual all-equal activities.
  for (size_t k = 1; k < deferred.size(); ++k) {
    int idx = deferred[k];
    int act = _cls[idx].activity();
    size_t j = k;
    for (; j > 0 && _cls[deferred[j - 1]].activity() < act; --j) deferred[j] = deferred[j - 1];
    deferred[j] = idx;
  }
  for (int i : deferred) {
    QClause& cl = _cls[i];
    int max_pos = -1;
    long long max_score = -1;
    bool covered = false;
    for (int j = 0; j < cl.num_lits(); ++j) {
      int lit = cl.literal(j).s_var();
      if (literal_value((unsigned)lit) != 1) continue;
      const QVar& var = _vars[lit >> 1];
      if (var.cube_mark() == var.value()) {
        covered = true;
        break;
      }
      long long a = var.activity();
      if (a > max_score) {
        max_pos = j;
        max_score = a;
      } else if (var.qlevel() == _max_qlevel && a + 99999 >= max_score) {
        max_pos = j;
        max_score = a + 100000;
      }
    }
    if (covered) continue;
    QASSERT(max_pos != -1);
    int lit = cl.literal(max_pos).s_var();
    QVar& var = _vars[lit >> 1];
    var.set_cube_mark(var.value());
    ++_num_assigned_in_cube;
    lits.push_back(lit);
  }

  for (int lit : lits) {
    QASSERT(literal_value(lit) == 1);
    _vars[lit >> 1].set_cube_mark(2);
    --_num_assigned_in_cube;
  }
}

int QbfSolver::analyze_sat_cube_recording() {
  SatAnalysisScope scope(_sat_analysis_running);
  QASSERT(_sat_univ.empty());
  QASSERT(_sat_exist.empty());
  std::vector<int>& lits = _learnt_lits;
  build_sat_cube(lits);
  if (dlevel() == 0) {
    backtrack(0);
    return -1;
  }
  // Existential literals of the innermost level are left out: existential reduction removes
  // them from any cube. When the innermost level is universal none is left out.
  for (int lit : lits) {
    const QVar& var = _vars[lit >> 1];
    if (var.qtype() == Q_FORALL)
      insert_by_recency(_sat_univ, _vars, lit >> 1);
    else if (var.qlevel() < _max_qlevel)
      insert_level_literal(_sat_exist, var.qlevel(), lit);
  }
  if (_sat_univ.empty()) {
    _sat_exist.clear();
    backtrack(0);
    return -1;
  }
  return learn_from_sat_sets();
}

// Puts the literals of a satisfied learnt cube into the working sets.
void QbfSolver::load_cube(int cube_idx) {
  QCube& cb = _cubes[cube_idx];
  for (int j = 0; j < cb.num_lits(); ++j) {
    int lit = cb.literal(j).s_var();
    const QVar& qvar = _vars[lit >> 1];
    if (qvar.qtype() == Q_FORALL) {
      int qval = literal_value((unsigned)lit);
      QASSERT(qval == 1);
      insert_by_recency(_sat_univ, _vars, lit >> 1);
    } else {
      insert_level_literal(_sat_exist, qvar.qlevel(), lit);
    }
  }
}

// One resolution step on the most recently assigned universal variable of the cube with the
// cube that implied it; returns that cube's index.
int QbfSolver::resolve_cube() {
  QASSERT(!_sat_univ.empty());
  int v = _sat_univ.front();
  _sat_univ.erase(_sat_univ.begin());
  const QVar& var = _vars[v];
  int ante = var.antecedent();
  QASSERT(ante <= -7);
  int k = get_cube_index(ante);
  int dl = var.dlevel();
  int res_pos = var.asgn_stack_pos();
  QCube& cb = _cubes[k];
  for (int j = 0; j < cb.num_lits(); ++j) {
    int lit = cb.literal(j).s_var();
    const QVar& qvar = _vars[lit >> 1];
    int qval = literal_value((unsigned)lit);
    if (qvar.qtype() == Q_FORALL) {
      if ((lit >> 1) != v) {
        QASSERT(qval == 1);
        insert_by_recency(_sat_univ, _vars, lit >> 1);
      } else {
        QASSERT(qval == 0);
      }
    } else {
      if (qvar.qlevel() < var.qlevel()) {
        QASSERT(qval == 1);
      } else if (qval == 0) {
        QASSERT(dl < qvar.dlevel() || (dl == qvar.dlevel() && res_pos < qvar.asgn_stack_pos()));
      }
      insert_level_literal(_sat_exist, qvar.qlevel(), lit);
    }
  }
  return k;
}

// The cube is asserting when its latest universal variable is alone on its decision level and
// every existential literal that could keep it from being unit after backtracking is true
// below that level.
bool QbfSolver::is_asserting_cube() {
  QASSERT(!_sat_univ.empty());
  const QVar& q = _vars[_sat_univ[0]];
  if (_sat_univ.size() > 1 && _vars[_sat_univ[1]].dlevel() == q.dlevel()) return false;
  for (const std::pair<int, int>& item : _sat_exist) {
    int lvl = item.first;
    int lit = item.second;
    const QVar& evar = _vars[lit >> 1];
    if (evar.value() == UNKNOWN || evar.dlevel() >= q.dlevel()) {
      if (lvl < q.qlevel()) return false;
    } else if (literal_value((unsigned)lit) == 0) {
      return false;
    }
  }
  return true;
}

// Resolves the cube in the working sets until it is asserting on a level opened by a universal
// decision, then records it, backjumps and asserts its universal literal false. Returns the
// level backtracked to, or -1 when the cube shows the formula true.
int QbfSolver::learn_from_sat_sets() {
  while (true) {
    if (is_asserting_cube()) {
      const QVar& unit_var = _vars[_sat_univ[0]];
      int level = unit_var.dlevel();
      if (level == 0) break;
      if (_vars[assignments(level)[0] >> 1].qtype() == Q_FORALL) {
        int back_dl = _sat_univ.size() > 1 ? _vars[_sat_univ[1]].dlevel() : 0;
        for (const std::pair<int, int>& item : _sat_exist) {
          int lit = item.second;
          const QVar& evar = _vars[lit >> 1];
          if (evar.qlevel() >= unit_var.qlevel()) continue;
          QASSERT(literal_value(lit) == 1);
          back_dl = std::max(back_dl, evar.dlevel());
        }
        QASSERT(back_dl < unit_var.dlevel());

        std::vector<int>& newlits = _learnt_lits;
        newlits.clear();
        for (int v : _sat_univ) newlits.push_back(2 * v + (_vars[v].value() == 0 ? 1 : 0));
        for (const std::pair<int, int>& item : _sat_exist) newlits.push_back(item.second);
        int unit_lit = newlits[0];
        _sat_univ.clear();
        _sat_exist.clear();

        backtrack(back_dl + 1);
        int k = add_sat_cube(newlits);
        if (k < 0) {
          _status = RESULT_MEM_OUT;
          return -1;
        }
        QCube& cb = _cubes[k];
        for (int j = 0; j < cb.num_lits(); ++j) {
          int lit = cb.literal(j).s_var();
          const QVar& qvar = _vars[lit >> 1];
          int qval = literal_value((unsigned)lit);
          if (qvar.qtype() == Q_FORALL) {
            if ((lit >> 1) == (unit_lit >> 1))
              QASSERT(qval == UNKNOWN);
            else
              QASSERT(qval == 1);
          } else if (qvar.qlevel() < _vars[unit_lit >> 1].qlevel()) {
            QASSERT(qval == 1);
          } else {
            QASSERT(qval != 0);
          }
        }
        _implication_queue.clear();
        queue_implication(unit_lit ^ 1, cube_code(k));
        // The self-check runs once the implication is queued: until then the new cube is unit
        // with a true watch, which the watch rule of the check would take for a fault.
        if (_pool_enlarged) {
          check_consistency(false);
          _pool_enlarged = false;
        }
        return back_dl;
      }
    }
    resolve_cube();
    if (_sat_univ.empty() || _vars[_sat_univ[0]].dlevel() == 0) break;
  }
  _sat_univ.clear();
  _sat_exist.clear();
  backtrack(0);
  return -1;
}

int QbfSolver::analyze_satisfied_cube(int cube_idx) {
  SatAnalysisScope scope(_sat_analysis_running);
  QASSERT(_sat_univ.empty());
  QASSERT(_sat_exist.empty());
  load_cube(cube_idx);
  int level = learn_from_sat_sets();
  for (int idx : _conflicts) {
    if (idx >= 0)
      QASSERT(!is_conflicting_clause(idx));
    else
      QASSERT(!is_satisfied_cube(get_cube_index(idx)));
  }
  _conflicts.clear();
  _sat_univ.clear();
  _sat_exist.clear();
  return level;
}
