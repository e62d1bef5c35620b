// The solve entry with its order of phases, the search loop with its maintenance schedule and
// limits, and backtracking, the one procedure that undoes assignments.
#include "qbfsolver.h"

// Runs the phases of one solve: preparation, the zero-level passes, the forced self-check and,
// when the formula is still undecided, the search.
int QbfSolver::solve() {
  prepare_search();
  _started = true;
  // A formula that could not be stored completely has no answer.
  if (_mem_out) {
    _status = RESULT_MEM_OUT;
    return _status;
  }
  _status = zero_level_units();
  if (_status == RESULT_UNDETERMINED) _status = zero_level_pures();
  check_consistency(true);
  if (_status != RESULT_UNDETERMINED) return _status;
  _status = search();
  _started = false;
  return _status;
}

int QbfSolver::search() {
  while (true) {
    // Periodic score decay and clean-up, each due once its conflict count has been passed.
    if (_implication_queue.empty()) {
      long long conflicts = _num_clause_conflicts;
      if (_next_score_decay < conflicts) {
        _next_score_decay += _score_decay_interval;
        decay_scores();
      }
      if (_next_cleanup < conflicts) {
        _next_cleanup += _cleanup_interval;
        clean_clause_database();
        clean_cube_database();
      }
    }

    if (!decide()) {
      // Every variable is assigned without conflict: the current branch is satisfied.
      ++_num_satisfactions;
      int level;
      if (_sat_strategy == 0)
        level = analyze_sat_naive();
      else if (_sat_strategy == 2)
        level = analyze_sat_backjump();
      else
        level = analyze_sat_cube_recording();
      if (level < 0) {
        if (_status == RESULT_MEM_OUT) return RESULT_MEM_OUT;
        _status = RESULT_SAT;
        return RESULT_SAT;
      }
    }

    if (!deduce()) {
      int idx = _conflicts[0];
      int level;
      if (idx >= 0) {
        level = _conflict_strategy == 0 ? analyze_conflict_naive() : analyze_conflict(idx);
      } else {
        // A satisfied learnt cube goes to cube resolution under both conflict strategies;
        // the naive conflict analysis only ever sees conflicting clauses.
        QASSERT(idx < -3);
        level = analyze_satisfied_cube(get_cube_index(idx));
      }
      if (level < 0) {
        if (_status == RESULT_MEM_OUT) return RESULT_MEM_OUT;
        _status = idx < 0 ? RESULT_SAT : RESULT_UNSAT;
        return _status;
      }
    }

    if (time_limit_reached()) {
      _status = RESULT_TIME_OUT;
      return RESULT_TIME_OUT;
    }
    if (_mem_out) {
      _status = RESULT_MEM_OUT;
      return RESULT_MEM_OUT;
    }
  }
}

// Undoes every assignment of decision levels `level` and above and puts the decision cursor
// back to the level of the remaining decision. Watches stay where they are.
void QbfSolver::backtrack(int level) {
  int top = _dlevel;
  if (top >= (int)_assignment_stack.size()) top = (int)_assignment_stack.size() - 1;
  for (int i = top; i >= level; --i) {
    std::vector<int>& lits = _assignment_stack[i];
    for (int k = (int)lits.size() - 1; k >= 0; --k) {
      QVar& var = _vars[lits[k] >> 1];
      if (var.value() == UNKNOWN) continue;
      var.set_dlevel(-1);
      var.set_asgn_stack_pos(-1);
      var.set_antecedent(QIMPLICATION_ANTE_NONE_DECISION);
      var.set_value(UNKNOWN);
      ++_num_free_vars;
      if (var.qtype() == Q_FORALL) ++_num_free_univ_vars;
    }
    lits.clear();
  }
  _dec_pos = 0;
  if (level >= 1) {
    _dlevel = level - 1;
    QASSERT((!current_assignments().empty())|| (dlevel() == 0));
    if (_dlevel == 0) {
      _dec_qlevel = 0;
      _dec_pos = 0;
    } else {
      const QVar& var = _vars[_assignment_stack[_dlevel][0] >> 1];
      _dec_qlevel = var.qlevel();
      const std::vector<int>& ordered_vars = _ordered_vars[_dec_qlevel];
      if (var.qtype() == Q_FORALL && _decision_strategy == 1)
        _dec_pos = ordered_vars.empty() ? 0 : (int)ordered_vars.size() - 1;
      else
        _dec_pos = 0;
    }
  }
}
