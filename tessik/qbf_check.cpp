// tessik self-check of the database and the search state, run on a fixed schedule and at every
// structural change, and the clause printer of the learnt-clause report.
#include "qbfsolver.h"

#include <iostream>

namespace {

inline int word_value(const std::vector<QVar>& vars, const QLit& q) {
  int v = vars[q.var_index()].value();
  return v == UNKNOWN ? UNKNOWN : (v ^ q.sign());
}

// True when variable a was assigned before variable b (lower level, or same level and lower
// position on the assignment stack).
inline bool assigned_before(const QVar& a, const QVar& b) {
  return a.dlevel() < b.dlevel() || (a.dlevel() == b.dlevel() && a.asgn_stack_pos() < b.asgn_stack_pos());
}

inline void fetch_list(const std::vector<QLit*>& list) {
  if (!list.empty()) __builtin_prefetch(list.data());
}

// A cursor over the watch list entries of variables 1..n in the order of the check's walk:
// variable, clause lists before cube lists, positive before negative literal.
struct WatchCursor {
  const std::vector<QVar>& vars;
  int n;
  int v = 1;
  int list = 0;  // 2 * kind + sign
  size_t i = 0;
  // The next entry, or nullptr behind the last one.
  const QLit* next() {
    while (v <= n) {
      const std::vector<QLit*>& entries =
          list < 2 ? vars[v].clause_watches[list] : vars[v].cube_watches[list - 2];
      if (i < entries.size()) return entries[i++];
      i = 0;
      if (++list == 4) {
        list = 0;
        ++v;
      }
    }
    return nullptr;
  }
};

}  // namespace

void QbfSolver::check_consistency(bool force) {
  ++_check_calls;
  if (!force && _check_calls % 2003 != 0) return;
  if (_check_moved_only) {
    _check_moved_only = false;
    // 5. Pool bounds: everything else is as the previous check found it, moved with the block.
    QASSERT(_cl_pool.start <= _cl_pool.end && _cl_pool.end <= _cl_pool.pool_end);
    QASSERT(_cube_pool.start <= _cube_pool.end && _cube_pool.end <= _cube_pool.pool_end);
    return;
  }
  const int n = num_variables();
  const bool settled = _implication_queue.empty() && _conflicts.empty();

  // In the reader's stretch of appending original clauses, after a complete check of it, only
  // the appended records, words and watch list entries are looked at: variables, cubes and
  // everything checked before are unchanged (see _appending_originals).
  const bool appended_only = _appending_originals && _checked.valid && _free_cl_idx.empty() &&
                             _checked.num_vars == _vars.size() && _check_vars.size() == _vars.size() &&
                             _check_list_sizes.size() == 2 * _vars.size() && _checked.num_cls <= _cls.size() &&
                             _checked.cl_words <= _cl_pool.end - _cl_pool.start &&
                             _checked.num_cubes == _cubes.size() &&
                             _checked.cube_words == _cube_pool.end - _cube_pool.start;

  // The walks over the constraints read the level and the value of every literal's variable;
  // a compact copy of both keeps those reads in the cache. It is made in the one pass over the
  // variable records that also checks items 1 to 3 for each variable in turn (and kept while
  // the variables stay unchanged).
  if (!appended_only) {
    _check_vars.resize(_vars.size());
    _check_list_sizes.resize(2 * _vars.size());
    if (!_vars.empty()) _check_vars[0] = CheckVar{_vars[0].qlevel(), _vars[0].value()};
  }
  const CheckVar* cv = _check_vars.data();
  auto lit_value = [cv](const QLit& q) {
    int v = cv[q.var_index()].value;
    return v == UNKNOWN ? UNKNOWN : (v ^ q.sign());
  };

  // The watched words are scattered over the pools: a second cursor over the same watch list
  // entries runs kWordsAhead entries ahead and fetches their words, and the lists themselves
  // are fetched kListsAhead variables ahead.
  constexpr int kListsAhead = 16;
  constexpr int kWordsAhead = 32;
  WatchCursor ahead{_vars, appended_only ? 0 : n};  // the appended entries are not fetched
  for (int k = 0; k < kWordsAhead; ++k)
    if (const QLit* w = ahead.next()) __builtin_prefetch(w);

  long long num_cl_watches = 0, num_cb_watches = 0;
  for (int v = 1; v <= n; ++v) {
    const QVar& var = _vars[v];
    if (!appended_only) _check_vars[v] = CheckVar{var.qlevel(), var.value()};
    if (v + kListsAhead <= n) {
      // Written out: a loop that only fetches would be dropped by the compiler.
      const QVar& later = _vars[v + kListsAhead];
      fetch_list(later.clause_watches[0]);
      fetch_list(later.clause_watches[1]);
      fetch_list(later.cube_watches[0]);
      fetch_list(later.cube_watches[1]);
    }

    // 1. Watch lists point at watched words of their own literal inside the right pool.
    // The sizes of the lists are summed on the way, for the counts of items 4 and 6.
    num_cl_watches += (long long)(var.clause_watches[0].size() + var.clause_watches[1].size());
    num_cb_watches += (long long)(var.cube_watches[0].size() + var.cube_watches[1].size());
    // The lengths of the clause lists are kept: entries behind them are the appended ones.
    for (int kind = 0; kind < (appended_only ? 1 : 2); ++kind) {
      const QLitPool* ppool = kind == 0 ? &_cl_pool : &_cube_pool;
      for (int sign = 0; sign < 2; ++sign) {
        int qlit = 2 * v + sign;
        const std::vector<QLit*>& list = _vars[v].watches(kind == 0, sign);
        size_t first = 0;
        if (kind == 0) {
          uint32_t& length = _check_list_sizes[qlit];
          if (appended_only && length <= list.size()) first = length;
          length = (uint32_t)list.size();
        }
        for (size_t k = first; k < list.size(); ++k) {
          QLit* plite = list[k];
          if (const QLit* w = ahead.next()) __builtin_prefetch(w);
          QASSERT(plite> ppool->start && plite < ppool->end);
          QASSERT(plite->s_var() == qlit || plite->val() == 0);
          QASSERT(plite->is_watched());
        }
      }
    }

    if (appended_only) continue;

    // 2. Variable records agree with the assignment stack.
    if (var.value() == UNKNOWN) {
      QASSERT(var.dlevel() == -1);
      QASSERT(var.asgn_stack_pos() == -1);
      QASSERT(var.antecedent() == QIMPLICATION_ANTE_NONE_DECISION);
      QASSERT(var.qlevel() >= qlevel());
    } else {
      QASSERT(var.dlevel() >= 0);
      QASSERT(var.asgn_stack_pos() >= 0);
      QASSERT(var.antecedent() != QIMPLICATION_ANTE_NONE_DECISION);
      QASSERT(var.dlevel() < (int)_assignment_stack.size());
      QASSERT(var.asgn_stack_pos() < (int)_assignment_stack[var.dlevel()].size());
      int true_lit = 2 * v + (var.value() == 1 ? 0 : 1);
      QASSERT(_assignment_stack[var.dlevel()][var.asgn_stack_pos()] == true_lit);
    }

    // 3. Antecedents of implied variables are constraints that were unit when they implied.
    if (var.value() == UNKNOWN) continue;
    int ante = var.antecedent();
    int asgn_dl = var.dlevel();
    if (var.qtype() == Q_EXISTS) {
      if (ante < 0) QASSERT(ante > QIMPLICATION_ANTE_NONE_DECISION);
      if (ante < 0) continue;
      QASSERT(ante < (int)_cls.size() && _cls[ante].status() != Q_INVALID);
      const QClause& cl = _cls[ante];
      if (cl.num_lits() == 1) {
        QASSERT(asgn_dl == 0);
        continue;
      }
      bool lit_found = false, prev_found = false;
      for (int j = 0; j < cl.num_lits(); ++j) {
        const QLit& lit = cl.literal(j);
        const QVar& other = _vars[lit.var_index()];
        int value = word_value(_vars, lit);
        if (lit.var_index() == v) {
          if (value == 1) lit_found = true;
          continue;
        }
        if (lit.qtype() == Q_EXISTS) {
          QASSERT(value == 0 && assigned_before(other, var));
        } else {
          QASSERT(value != 1 || assigned_before(var, other));
        }
        if (value != UNKNOWN && other.dlevel() == asgn_dl && assigned_before(other, var)) prev_found = true;
      }
      QASSERT(lit_found);
      QASSERT(prev_found);
    } else {
      QASSERT(ante < 0);
      if (ante > -7) continue;
      int cube_idx = get_cube_index(ante);
      QASSERT(cube_idx < (int)_cubes.size() && _cubes[cube_idx].status() == Q_SAT_CUBE);
      const QCube& cb = _cubes[cube_idx];
      if (cb.num_lits() == 1) {
        QASSERT(asgn_dl == 0);
        continue;
      }
      bool lit_found = false, prev_found = false;
      for (int j = 0; j < cb.num_lits(); ++j) {
        const QLit& lit = cb.literal(j);
        const QVar& other = _vars[lit.var_index()];
        int value = word_value(_vars, lit);
        if (lit.var_index() == v) {
          if (value == 0) lit_found = true;
          continue;
        }
        if (lit.qtype() == Q_FORALL) {
          QASSERT(value == 1 && assigned_before(other, var));
        } else {
          QASSERT(value != 0 || assigned_before(var, other));
        }
        if (value != UNKNOWN && other.dlevel() == asgn_dl && assigned_before(other, var)) prev_found = true;
      }
      QASSERT(lit_found);
      QASSERT(prev_found);
    }
  }

  // 4. Clause records: placement, order of levels, two watches on a settled state.
  int num_watched_cls = appended_only ? _checked.num_watched_cls : 0;
  int num_valid_cls = appended_only ? _checked.num_valid_cls : 0;
  for (int i = appended_only ? (int)_checked.num_cls : 0; i < (int)_cls.size(); ++i) {
    const QClause& cl = _cls[i];
    QASSERT(cl.status() != Q_SAT_CUBE);
    if (cl.status() == Q_INVALID) {
      QASSERT(cl.literals() == NULL);
      continue;
    }
    ++num_valid_cls;
    QASSERT(cl.literals() > _cl_pool.start && cl.literals() + cl.num_lits() < _cl_pool.end);
    QASSERT(cl.literal(cl.num_lits()).val() == -(i + 1));
    if (cl.num_lits() == 0) continue;  // a clause of only universal literals
    if (cl.num_lits() == 1) {
      QASSERT(cl.literal(0).val() > 0);
      continue;
    }
    int prev_qlevel = 0;
    int nwatched = 0;
    int watch_val[2] = {UNKNOWN, UNKNOWN};
    bool has_true = false;
    for (int j = 0; j < cl.num_lits(); ++j) {
      const QLit& lit = cl.literal(j);
      QASSERT(lit.val() > 0);
      QASSERT(lit.qlevel() >= prev_qlevel);
      prev_qlevel = lit.qlevel();
      QASSERT_TEXT(lit.qlevel() == cv[lit.var_index()].qlevel, "lit.qlevel() == _vars[lit.var_index()].qlevel()");
      int value = lit_value(lit);
      if (value == 1) has_true = true;
      if (lit.is_watched()) {
        if (nwatched < 2) watch_val[nwatched] = value;
        ++nwatched;
      }
    }
    QASSERT(nwatched == 2);
    ++num_watched_cls;
    if (settled && !has_true) {
      if (watch_val[0] == 0) QASSERT(watch_val[1]==1);
      if (watch_val[1] == 0) QASSERT(watch_val[0] == 1);
    }
  }
  QASSERT_TEXT((int)num_cl_watches == num_watched_cls * 2, "num_cl_watches == num_watched_cls*2");

  // 5. Pool bounds.
  QASSERT(_cl_pool.start <= _cl_pool.end && _cl_pool.end <= _cl_pool.pool_end);
  QASSERT(_cube_pool.start <= _cube_pool.end && _cube_pool.end <= _cube_pool.pool_end);

  // 6. Cube records, with the dual watch rule except during a satisfaction analysis.
  int num_watched_cubes = 0;
  int num_valid_cubes = 0;
  if (!appended_only) {
    for (int i = 0; i < (int)_cubes.size(); ++i) {
      const QCube& cb = _cubes[i];
      QASSERT(cb.status() == Q_SAT_CUBE || cb.status() == Q_INVALID);
      if (cb.status() == Q_INVALID) {
        QASSERT(cb.literals() == NULL);
        continue;
      }
      ++num_valid_cubes;
      QASSERT(cb.literals() > _cube_pool.start && cb.literals() + cb.num_lits() < _cube_pool.end);
      QASSERT(cb.literal(cb.num_lits()).val() == -(i + 1));
      if (cb.num_lits() == 1) {
        QASSERT(cb.literal(0).val() > 0);
        continue;
      }
      int prev_qlevel = 0;
      int nwatched = 0;
      int watch_val[2] = {UNKNOWN, UNKNOWN};
      bool has_false = false;
      for (int j = 0; j < cb.num_lits(); ++j) {
        const QLit& lit = cb.literal(j);
        QASSERT(lit.val() > 0);
        QASSERT(lit.qlevel() >= prev_qlevel);
        prev_qlevel = lit.qlevel();
        QASSERT_TEXT(lit.qlevel() == cv[lit.var_index()].qlevel, "lit.qlevel() == _vars[lit.var_index()].qlevel()");
        int value = lit_value(lit);
        if (value == 0) has_false = true;
        if (lit.is_watched()) {
          if (nwatched < 2) watch_val[nwatched] = value;
          ++nwatched;
        }
      }
      QASSERT(nwatched == 2);
      ++num_watched_cubes;
      if (settled && !has_false && !_sat_analysis_running) {
        if (watch_val[0] == 1) QASSERT(watch_val[1]==0);
        if (watch_val[1] == 1) QASSERT(watch_val[0] == 0);
      }
    }
    QASSERT_TEXT((int)num_cb_watches == num_watched_cubes * 2, "num_cb_watches == num_watched_cubes*2");
  }

  // 7. Walks of both pools: runs of literal words, each ended by the terminator of a record
  //    that points at the run; everything else is zero. Every literal word must carry its
  //    variable's level. The words of a run that is exactly the literals of a record of two or
  //    more literals were compared with the levels by item 4 (6) already; the words of any
  //    other run are compared here, before its end is looked at, in the order of the walk.
  const QLit* const cl_walk_start = appended_only ? _cl_pool.start + _checked.cl_words : _cl_pool.start;
  int num_cl_in_dbase = appended_only ? _checked.num_cl_in_dbase : 0;
  for (int kind = 0; kind < (appended_only ? 1 : 2); ++kind) {
    const bool is_clause = kind == 0;
    const QLitPool& pool = is_clause ? _cl_pool : _cube_pool;
    auto check_levels = [cv](const QLit* from, const QLit* to) {
      for (const QLit* p = from; p < to; ++p)
        QASSERT_TEXT(p->qlevel() == cv[p->var_index()].qlevel, "p->qlevel() == _vars[p->var_index()].qlevel()");
    };
    // (In the stretch of appending, the walk of the clause pool begins where the last one ended:
    // behind a terminator, with no run open.)
    int num_in_dbase = is_clause ? num_cl_in_dbase : 0;
    const QLit* run = nullptr;
    for (const QLit* p = is_clause ? cl_walk_start : pool.start; p < pool.end; ++p) {
      int word = p->val();
      if (word > 0) {
        if (!run) run = p;
        continue;
      }
      if (word == 0) {
        if (run) check_levels(run, p);
        QASSERT_TEXT(!run, "run of literals ended by its terminator");
        continue;
      }
      int index = -word - 1;
      const QLit* first = run ? run : p;  // a clause without literals is its terminator alone
      if (run) {
        const QClause* owner = nullptr;
        if (is_clause && index < (int)_cls.size() && _cls[index].status() != Q_INVALID &&
            (!appended_only || index >= (int)_checked.num_cls))
          owner = &_cls[index];
        if (!is_clause && index < (int)_cubes.size() && _cubes[index].status() == Q_SAT_CUBE)
          owner = &_cubes[index];
        bool compared = owner && owner->literals() == first && owner->num_lits() == p - first && p - first >= 2;
        if (!compared) check_levels(run, p);
      }
      const QClause* rec = nullptr;
      if (is_clause) {
        QASSERT(index < (int)_cls.size());
        rec = &_cls[index];
        QASSERT(rec->status() == Q_ORIG_CL || rec->status() == Q_CONFLICT_CL || rec->status() == Q_SAT_CL);
      } else {
        QASSERT(index < (int)_cubes.size());
        rec = &_cubes[index];
        QASSERT(rec->status() == Q_SAT_CUBE);
      }
      QASSERT(rec->literals() == first);
      QASSERT(rec->num_lits() == p - first);
      ++num_in_dbase;
      run = nullptr;
    }
    if (run) check_levels(run, pool.end);
    QASSERT_TEXT(!run, "run of literals ended by its terminator");
    if (is_clause) {
      num_cl_in_dbase = num_in_dbase;
      QASSERT(num_cl_in_dbase == num_valid_cls);
    } else {
      int num_cb_in_dbase = num_in_dbase;
      QASSERT(num_cb_in_dbase == num_valid_cubes);
    }
  }

  // What this check covered, for the next one in the stretch of appending.
  if (_appending_originals) {
    _checked.valid = true;
    _checked.num_cls = _cls.size();
    _checked.cl_words = _cl_pool.end - _cl_pool.start;
    _checked.num_vars = _vars.size();
    _checked.num_cubes = _cubes.size();
    _checked.cube_words = _cube_pool.end - _cube_pool.start;
    _checked.num_watched_cls = num_watched_cls;
    _checked.num_valid_cls = num_valid_cls;
    _checked.num_cl_in_dbase = num_cl_in_dbase;
  } else {
    _checked.valid = false;
  }
}

void QbfSolver::print_clause(int cl_idx) {
  QClause& cl = _cls[cl_idx];
  if (cl.status() == Q_INVALID) {
    std::cout << "----------DELETED CLAUSE-----------\n";
    return;
  }
  for (int j = 0; j < cl.num_lits(); ++j) {
    const QLit& lit = cl.literal(j);
    const QVar& var = _vars[lit.var_index()];
    if (j > 0) std::cout << " + ";
    std::cout << (lit.sign() ? "-" : "+") << (var.qtype() == Q_FORALL ? "U" : "E") << lit.var_index() << "("
              << var.value() << ")@DL:" << var.dlevel();
    if (lit.is_watched()) std::cout << "#";
  }
  // A plain line end: the clause report follows every learnt clause, and a flush per line
  // costs a write to the output each time.
  std::cout << '\n';
}
