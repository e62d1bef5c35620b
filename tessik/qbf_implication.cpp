// tessik propagation: assignment, the two-watched-literal scheme on clauses and cubes, the
// implication queue drained by deduce, and the placing of watches on new constraints.
//
// Clauses and cubes share one scheme with the roles exchanged: for clauses the main type is
// existential, a true literal finishes the constraint and a false watch must be replaced; for
// cubes the main type is universal, a false literal finishes and a true watch must be replaced.
#include "qbfsolver.h"

namespace {

// The roles of one constraint kind.
template <bool IsClause>
struct Kind {
  static constexpr int main_type = IsClause ? Q_EXISTS : Q_FORALL;
  static constexpr int finishing = IsClause ? 1 : 0;
  static constexpr int trigger = IsClause ? 0 : 1;
};

// Value of the literal held by a pool word, without the range checks of literal_value.
inline int word_value(const std::vector<QVar>& vars, const QLit* q) {
  int v = vars[q->var_index()].value();
  return v == UNKNOWN ? UNKNOWN : (v ^ q->sign());
}

// The value lookup of the watch scans: the variable records and the variable mask are held in
// locals for the whole scan, since a store to a pool word could otherwise change them as far as
// the compiler can tell, and every literal would read them again.
struct ValueReader {
  const QVar* vars;
  uint32_t var_mask;
  explicit ValueReader(const QbfSolver& s) : vars(s._vars.data()), var_mask(QLit::_var_mask) {}
  int operator()(const QLit* q) const {
    uint32_t w = (uint32_t)q->val();
    int v = vars[(w & var_mask) >> 3].value();
    return v == UNKNOWN ? UNKNOWN : (v ^ (int)((w >> 2) & 1));
  }
};

// One watch list being processed: the list, the position being examined, and the moves that
// every procedure makes on it.
template <bool IsClause>
struct WatchScan {
  QbfSolver& s;
  std::vector<QLit*>& list;
  size_t i = 0;
  // The counts are kept here and added to the solver's statistics when the scan ends: the
  // counters in the solver could be changed by any store to a pool word, so every step would
  // read and write them in memory.
  uint32_t seeks = 0;
  uint32_t moves = 0;
  uint32_t other_moves = 0;
  uint32_t& total_seeks;
  uint32_t& total_moves;
  uint32_t& total_other_moves;

  WatchScan(QbfSolver& solver, std::vector<QLit*>& l)
      : s(solver),
        list(l),
        total_seeks(IsClause ? solver._num_clause_watch_seeks : solver._num_cube_watch_seeks),
        total_moves(IsClause ? solver._num_clause_watch_moves : solver._num_cube_watch_moves),
        total_other_moves(IsClause ? solver._num_clause_other_watch_moves
                                   : solver._num_cube_other_watch_moves) {}
  ~WatchScan() {
    total_seeks += seeks;
    total_moves += moves;
    total_other_moves += other_moves;
  }
  WatchScan(const WatchScan&) = delete;
  WatchScan& operator=(const WatchScan&) = delete;

  void watch(QLit* r) {
    r->set_watched();
    s._vars[r->var_index()].watches(IsClause, r->sign()).push_back(r);
  }
  // Drops the entry at the current position; the last entry takes its place.
  void remove_current(QLit* w) {
    w->clear_watched();
    list[i] = list.back();
    list.pop_back();
    ++moves;
  }
  void move_to(QLit* w, QLit* r) {
    watch(r);
    remove_current(w);
  }
  void other_watch_move(QLit* w, QLit* t, QLit* a, QLit* b) {
    s.unwatch_literal(t, IsClause);
    watch(a);
    watch(b);
    ++other_moves;
    remove_current(w);
  }
  void unit(QLit* t, int idx) {
    if (IsClause)
      s.queue_implication(t->s_var(), idx);
    else
      s.queue_implication(t->s_var() ^ 1, QbfSolver::cube_code(idx));
  }

  // Walks the constraint of watch w: first toward its terminator, then from beside w toward
  // its start. visit(q) returns 0 to go on, anything else to end the scan early. Returns the
  // value that ended the scan (0 when it ran through) and sets idx from the terminator.
  template <typename Visit>
  __attribute__((always_inline)) int scan(QLit* w, int& idx, Visit visit) {
    QLit* q = w + 1;
    while (q->val() > 0) {
      if (int r = visit(q)) return r;
      ++q;
      ++seeks;
    }
    idx = q->get_lit_clause_index();
    q = w - 1;
    ++seeks;
    while (q->val() > 0) {
      if (int r = visit(q)) return r;
      --q;
      ++seeks;
    }
    return 0;
  }
};

enum { GO_ON = 0, KEEP = 1, MOVED = 2 };

// How many watch-list entries ahead of the one being examined the constraint words are fetched.
constexpr size_t kFetchAhead = 4;

// A watched side-type literal took the trigger value. Never records a terminal result.
template <bool IsClause>
void side_type_procedure(QbfSolver& s, std::vector<QLit*>& list) {
  using K = Kind<IsClause>;
  WatchScan<IsClause> ws(s, list);
  const ValueReader value_of(s);
  while (ws.i < list.size()) {
    if (ws.i + kFetchAhead < list.size()) __builtin_prefetch(list[ws.i + kFetchAhead]);
    QLit* w = list[ws.i];
    QLit* other_watch = nullptr;
    int idx = -1;
    int r = ws.scan(w, idx, [&](QLit* q) __attribute__((always_inline)) -> int {
      int value = value_of(q);
      if (value == K::finishing) return KEEP;
      if (value == K::trigger) return q->is_watched() ? KEEP : GO_ON;
      if (q->is_watched()) {
        QLit* watch = q;
        if (IsClause)
          QASSERT(watch->qtype() == Q_EXISTS);
        else
          QASSERT(watch->qtype() == Q_FORALL);
        other_watch = q;
        return GO_ON;
      }
      if (!other_watch || q->qtype() == K::main_type || q < other_watch) {
        ws.move_to(w, q);
        return MOVED;
      }
      return GO_ON;  // a side-type literal after the other watch
    });
    if (r == MOVED) continue;
    if (r == KEEP) {
      ++ws.i;
      continue;
    }
    if (IsClause) {
      int cl_idx = idx;
      QASSERT(cl_idx >= 0);
    } else {
      int cb_idx = idx;
      QASSERT(cb_idx != -1);
    }
    QASSERT(other_watch);
    QASSERT_TEXT(value_of(other_watch) == UNKNOWN, "litelem_value(*other_watch)> 1");
    if (IsClause)
      QASSERT(other_watch->qtype() == Q_EXISTS);
    else
      QASSERT(other_watch->qtype() == Q_FORALL);
    ws.unit(other_watch, idx);
    ++ws.i;
  }
}

// A watched main-type literal took the trigger value. Returns false when the constraint became
// conflicting (clause) or satisfied (cube); the rest of the list is then left as it is.
template <bool IsClause>
bool main_type_procedure(QbfSolver& s, std::vector<QLit*>& list) {
  using K = Kind<IsClause>;
  WatchScan<IsClause> ws(s, list);
  const ValueReader value_of(s);
  while (ws.i < list.size()) {
    // The words of the constraints further down the list are fetched ahead: the scan of a
    // large database otherwise waits for each constraint's words in turn.
    if (ws.i + kFetchAhead < list.size()) __builtin_prefetch(list[ws.i + kFetchAhead]);
    QLit* w = list[ws.i];
    QLit* other_watch = nullptr;  // t
    QLit* unasgn_main = nullptr;  // X: highest unassigned unwatched main-type literal before t
    QLit* unasgn_main2 = nullptr; // X2: the second highest
    QLit* unasgn_side = nullptr;  // Y: lowest unassigned unwatched side-type literal
    int idx = -1;
    auto earlier = [](QLit* a, QLit* b) { return (!a || b < a) ? b : a; };
    int r = ws.scan(w, idx, [&](QLit* q) __attribute__((always_inline)) -> int {
      int value = value_of(q);
      if (value == K::finishing) return KEEP;
      if (value == K::trigger) return q->is_watched() ? KEEP : GO_ON;
      if (q->is_watched()) {
        if (IsClause) {
          QLit* unasgn_exist = unasgn_main;
          QASSERT(unasgn_exist == NULL);
        } else {
          QLit* unasgn_univ = unasgn_main;
          QASSERT(unasgn_univ == NULL);
        }
        other_watch = q;
        if (q->qtype() == K::main_type && unasgn_side && unasgn_side < q) {
          ws.move_to(w, unasgn_side);
          return MOVED;
        }
        return GO_ON;
      }
      if (q->qtype() == K::main_type) {
        if (!other_watch || other_watch->qtype() == K::main_type || q > other_watch) {
          ws.move_to(w, q);
          return MOVED;
        }
        // The other watch is of the side type and lies after q.
        if (!unasgn_main || unasgn_main < q) {
          unasgn_main2 = unasgn_main;
          unasgn_main = q;
        } else if (!unasgn_main2 || unasgn_main2 < q) {
          unasgn_main2 = q;
        }
        if (unasgn_side && unasgn_side < unasgn_main) {
          ws.other_watch_move(w, other_watch, unasgn_side, unasgn_main);
          return MOVED;
        }
        if (unasgn_main2) {
          ws.other_watch_move(w, other_watch, unasgn_main2, unasgn_main);
          return MOVED;
        }
        return GO_ON;
      }
      // Unassigned, unwatched, side type.
      if (!other_watch) {
        unasgn_side = earlier(unasgn_side, q);
      } else if (other_watch < q) {
        if (other_watch->qtype() == K::main_type) unasgn_side = earlier(unasgn_side, q);
      } else if (other_watch->qtype() != K::main_type) {
        unasgn_side = earlier(unasgn_side, q);
      } else {
        ws.move_to(w, q);
        return MOVED;
      }
      return GO_ON;
    });
    if (r == MOVED) continue;
    if (r == KEEP) {
      ++ws.i;
      continue;
    }
    QASSERT(other_watch);
    QASSERT_TEXT(value_of(other_watch) > 1, "litelem_value(*other_watch)> 1");
    if (IsClause) {
      int cl_idx = idx;
      QASSERT(cl_idx != -1);
    } else {
      int cb_idx = idx;
      QASSERT(cb_idx >= 0);
    }
    if (other_watch->qtype() == K::main_type) {
      if (unasgn_side && unasgn_side < other_watch) {
        ws.move_to(w, unasgn_side);
        continue;
      }
      ws.unit(other_watch, idx);
      ++ws.i;
      continue;
    }
    if (!unasgn_main) {
      s._conflicts.push_back(IsClause ? idx : QbfSolver::cube_code(idx));
      return false;
    }
    if (IsClause) {
      QLit* unasgn_exist = unasgn_main;
      QASSERT(unasgn_exist < other_watch);
    } else {
      QLit* unasgn_univ = unasgn_main;
      QASSERT(unasgn_univ < other_watch);
    }
    if (unasgn_side && unasgn_side < unasgn_main) {
      ws.other_watch_move(w, other_watch, unasgn_side, unasgn_main);
      continue;
    }
    ws.unit(unasgn_main, idx);
    ++ws.i;
  }
  return true;
}

}  // namespace

void QbfSolver::side_type_watches(unsigned lit, bool is_clause) {
  QVar& var = _vars[lit >> 1];
  if (is_clause)
    side_type_procedure<true>(*this, var.clause_watches[lit & 1]);
  else
    side_type_procedure<false>(*this, var.cube_watches[lit & 1]);
}

bool QbfSolver::main_type_watches(unsigned lit, bool is_clause) {
  QVar& var = _vars[lit >> 1];
  if (is_clause) return main_type_procedure<true>(*this, var.clause_watches[lit & 1]);
  return main_type_procedure<false>(*this, var.cube_watches[lit & 1]);
}

bool QbfSolver::set_var_value(int var, int value, int ante, int dl) {
  QASSERT(dl == dlevel());
  QASSERT(value == 0 || value == 1);
  QASSERT(var >= 1 && var <= num_variables());
  QVar& v = _vars[var];
  QASSERT(v.value() == UNKNOWN);
  if (ante >= 0) QASSERT(ante < (int)_cls.size() && _cls[ante].status() != Q_INVALID);
  if (ante <= -7)
    QASSERT(get_cube_index(ante) < (int)_cubes.size() && _cubes[get_cube_index(ante)].status() != Q_INVALID);

  if (ante >= 0)
    ++_num_clause_implications;
  else if (ante <= -7)
    ++_num_cube_implications;
  v.set_dlevel(dl);
  v.set_value(value);
  if ((int)_assignment_stack.size() <= dl) _assignment_stack.resize((size_t)dl + 1);
  std::vector<int>& level = _assignment_stack[dl];
  v.set_antecedent(ante);
  v.set_asgn_stack_pos((int)level.size());
  --_num_free_vars;
  unsigned true_lit = 2u * (unsigned)var + (value == 1 ? 0u : 1u);
  unsigned false_lit = true_lit ^ 1u;
  level.push_back((int)true_lit);
  if (v.qtype() == Q_FORALL) {
    --_num_free_univ_vars;
    side_type_watches(false_lit, true);
    return main_type_watches(true_lit, false);
  }
  if (!main_type_watches(false_lit, true)) return false;
  side_type_watches(true_lit, false);
  return true;
}

bool QbfSolver::deduce() {
  check_consistency(false);
  for (;;) {
    if (!_conflicts.empty()) {
      _implication_queue.clear();
      return false;
    }
    if (_implication_queue.empty()) return true;
    std::pair<int, int> front = _implication_queue.front();
    _implication_queue.pop_front();
    unsigned lit = (unsigned)front.first;
    int ante = front.second;
    // An implication waits in the queue while others are assigned. When its constraint has
    // meanwhile been finished by a literal of another variable (a later-level universal made
    // true in a clause, or existential made false in a cube), it implies nothing any more and
    // would not be a valid reason: drop it.
    if ((ante >= 0 || ante <= -7) && constraint_finished(ante, (int)(lit >> 1))) continue;
    int value = literal_value(lit);
    if (value == 1) {
      if (ante == QIMPLICATION_ANTE_PURE_LITERAL) continue;
      QVar& var = _vars[lit >> 1];
      QASSERT(var.dlevel() == dlevel());
      int cur = var.antecedent();
      auto is_constraint = [](int code) { return code >= 0 || code <= -7; };
      if (dlevel() > 0 && is_constraint(cur) && is_constraint(ante)) {
        auto size_of = [this](int code) {
          return code >= 0 ? _cls[code].num_lits() : _cubes[get_cube_index(code)].num_lits();
        };
        if (size_of(ante) < size_of(cur)) var.set_antecedent(ante);
      }
      continue;
    }
    if (value == 0) {
      if (ante == QIMPLICATION_ANTE_PURE_LITERAL) continue;
      int idx = ante;
      if (idx >= 0) {
        QASSERT(is_conflicting_clause(idx));
        ++_num_clause_conflicts;
      } else {
        QASSERT_TEXT(idx <= -7 && is_satisfied_cube(get_cube_index(idx)),
                     "is_satisfied_cube(get_cube_index(idx))");
        ++_num_cube_conflicts;
      }
      _conflicts.push_back(ante);
      _implication_queue.clear();
      return false;
    }
    set_var_value((int)(lit >> 1), 1 - (int)(lit & 1), ante, dlevel());
  }
}

bool QbfSolver::constraint_finished(int code, int var) {
  const bool is_clause = code >= 0;
  const QClause& c = is_clause ? static_cast<const QClause&>(_cls[code])
                               : static_cast<const QClause&>(_cubes[get_cube_index(code)]);
  const int finishing = is_clause ? 1 : 0;
  const QLit* p = c.literals();
  for (int j = 0, k = c.num_lits(); j < k; ++j)
    if (p[j].var_index() != var && word_value(_vars, &p[j]) == finishing) return true;
  return false;
}

// A clause is conflicting when no existential literal is true or unassigned and no universal
// literal is true. Unit clauses settled at level 0 (Q_SAT_CL) are real clauses of the formula
// and are accepted as well: a contradicting second unit at level 0 is a conflict on them.
bool QbfSolver::is_conflicting_clause(int cl_idx) {
  QASSERT(cl_idx >= 0 && cl_idx < (int)_cls.size());
  QClause& cl = _cls[cl_idx];
  QASSERT(cl.status() == Q_ORIG_CL || cl.status() == Q_CONFLICT_CL || cl.status() == Q_SAT_CL);
  for (int j = 0; j < cl.num_lits(); ++j) {
    const QLit& lit = cl.literal(j);
    int value = word_value(_vars, &lit);
    if (value == 1) return false;
    if (value == UNKNOWN && lit.qtype() == Q_EXISTS) return false;
  }
  return true;
}

bool QbfSolver::is_satisfied_cube(int cube_idx) {
  QASSERT(cube_idx >= 0 && cube_idx < (int)_cubes.size());
  QCube& cb = _cubes[cube_idx];
  QASSERT(cb.status() == Q_SAT_CUBE);
  for (int j = 0; j < cb.num_lits(); ++j) {
    const QLit& lit = cb.literal(j);
    int value = word_value(_vars, &lit);
    if (value == 0) return false;
    if (value == UNKNOWN && lit.qtype() == Q_FORALL) return false;
  }
  return true;
}

void QbfSolver::unwatch_literal(QLit* lit_ptr, bool is_clause) {
  std::vector<QLit*>& list = _vars[lit_ptr->var_index()].watches(is_clause, lit_ptr->sign());
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == lit_ptr) {
      list[i] = list.back();
      list.pop_back();
      break;
    }
  }
  lit_ptr->clear_watched();
}

void QbfSolver::watch_literal(QLit* w, bool is_clause) {
  w->set_watched();
  std::vector<QLit*>& list = _vars[w->var_index()].watches(is_clause, w->sign());
  // Most lists hold a few entries: starting at eight saves most regrowths (each one copies the
  // list, and while a large formula is read the old entries are rarely still in the cache).
  if (list.capacity() == 0) list.reserve(8);
  list.push_back(w);
}

// Input clauses are watched on their two existential literals of highest position, or on the
// only existential literal and the universal literal just before it.
int QbfSolver::add_orig_clause(const int* lits, int n) {
  QASSERT(!_started);
  int c = add_clause(lits, n, Q_ORIG_CL);
  if (c < 0) return c;
  QClause& cl = _cls[c];
  int k = cl.num_lits();
  if (k < 2) return c;
  int nwatched = 0;
  for (int j = k - 1; j >= 0 && nwatched < 2; --j) {
    if (cl.literal(j).qtype() == Q_EXISTS) {
      watch_literal(&cl.literal(j), true);
      ++nwatched;
    }
  }
  if (nwatched == 1) {
    for (int j = k - 1; j >= 0; --j) {
      if (cl.literal(j).qtype() == Q_FORALL) {
        watch_literal(&cl.literal(j), true);
        break;
      }
    }
  }
  return c;
}

// A learnt clause is stored when exactly one existential literal is unassigned: that literal
// is watched, and so is the false literal assigned last among those that may pair with it.
int QbfSolver::add_conflict_clause(const int* lits, int n) {
  int c = add_clause(lits, n, Q_CONFLICT_CL);
  if (c < 0) return -1;
  QClause& cl = _cls[c];
  int k = cl.num_lits();
  if (k >= 2) {
    int max_dl = -1, max_pos = -1;
    QLit* best = nullptr;
    int nwatched = 0;
    int max_univ_dl = -1;
    for (int j = 0; j < k; ++j) {
      QLit* q = &cl.literal(j);
      QVar& var = _vars[q->var_index()];
      int litval = word_value(_vars, q);
      if (litval == 0) {
        bool later = var.dlevel() > max_dl || (var.dlevel() == max_dl && var.asgn_stack_pos() > max_pos);
        if (later && (nwatched == 0 || (nwatched == 1 && q->qtype() == Q_EXISTS))) {
          max_dl = var.dlevel();
          max_pos = var.asgn_stack_pos();
          best = q;
        }
        if (q->qtype() == Q_FORALL && nwatched == 1 && var.dlevel() > max_univ_dl)
          max_univ_dl = var.dlevel();
        continue;
      }
      QASSERT(litval != 1);
      if (q->qtype() == Q_FORALL) {
        QASSERT(nwatched == 1);
      } else {
        watch_literal(q, true);
        ++nwatched;
      }
    }
    QASSERT(nwatched == 1);
    QASSERT(max_univ_dl <= max_dl);
    QASSERT(best);
    watch_literal(best, true);
  }
  QASSERT(_started);
  bump_constraint_scores(c, true);
  return c;
}

// The dual of add_conflict_clause for a learnt cube with exactly one unassigned universal
// literal.
int QbfSolver::add_sat_cube(const int* lits, int n) {
  int c = add_cube(lits, n);
  if (c < 0) return -1;
  QCube& cb = _cubes[c];
  int k = cb.num_lits();
  if (k >= 2) {
    int max_dl = -1, max_pos = -1;
    QLit* best = nullptr;
    int nwatched = 0;
    int max_exist_dl = -1;
    for (int j = 0; j < k; ++j) {
      QLit* q = &cb.literal(j);
      QVar& var = _vars[q->var_index()];
      int litval = word_value(_vars, q);
      if (litval == 1) {
        bool later = var.dlevel() > max_dl || (var.dlevel() == max_dl && var.asgn_stack_pos() > max_pos);
        if (later && (nwatched == 0 || (nwatched == 1 && q->qtype() == Q_FORALL))) {
          max_dl = var.dlevel();
          max_pos = var.asgn_stack_pos();
          best = q;
        }
        if (q->qtype() == Q_EXISTS && nwatched == 1 && var.dlevel() > max_exist_dl)
          max_exist_dl = var.dlevel();
        continue;
      }
      QASSERT(litval != 0);
      if (q->qtype() == Q_FORALL) {
        watch_literal(q, false);
        ++nwatched;
      } else {
        QASSERT(nwatched == 1);
      }
    }
    QASSERT(nwatched == 1);
    QASSERT(max_exist_dl <= max_dl);
    QASSERT(best);
    watch_literal(best, false);
  }
  QASSERT(_started);
  bump_constraint_scores(c, false);
  return c;
}
