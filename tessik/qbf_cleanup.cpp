// tessik database clean-up: deletion of long learnt clauses and cubes that are not needed now.
// A deleted constraint frees its record slot at once and leaves zero words in its pool, which
// the next compaction squeezes out.
#include "qbfsolver.h"

namespace {
// Truth value of a literal: the variable's 0 or 1 flipped by the sign bit, so value 1 under a
// negative literal gives 0. UNKNOWN is returned before the XOR, which would otherwise garble it.
inline int word_value(const std::vector<QVar>& vars, const QLit& q) {
  int v = vars[q.var_index()].value();
  return v == UNKNOWN ? UNKNOWN : (v ^ q.sign());
}
}  // namespace

void QbfSolver::clean_clause_database() {
  check_consistency(false);
  int num = (int)_cls.size();
  for (int i = 0; i < num; ++i) {
    // Deletion keeps the slot in _cls and only marks it invalid, so the indices and num stay valid
    // during the loop.
    QClause& cl = _cls[i];
    if (cl.status() != Q_CONFLICT_CL || cl.activity() >= _cl_del_max_activity) continue;
    int k = cl.num_lits();
    if (k < _cl_del_min_len || k < 1) continue;
    bool is_reason = false;
    // resolve() looks up the implying clause through this index, so a clause that is still an
    // antecedent must keep its literals.
    for (int j = 0; j < k && !is_reason; ++j)
      is_reason = _vars[cl.literal(j).var_index()].antecedent() == i;
    if (is_reason) continue;
    unsigned tu = 0, te = 0, uu = 0, ue = 0;
    for (int j = 0; j < k; ++j) {
      const QLit& lit = cl.literal(j);
      const QVar& var = _vars[lit.var_index()];
      int value = word_value(_vars, lit);
      // An assignment on level 0 satisfies the clause for good, whatever the counts say.
      if (value == 1 && var.dlevel() == 0) {
        delete_clause(i);
        // The loop has to end here: the record's literal pointer is now null while k still holds
        // the old length.
        break;
      }
      if (value == 1)
        ++(lit.qtype() == Q_FORALL ? tu : te);
      else if (value == UNKNOWN)
        ++(lit.qtype() == Q_FORALL ? uu : ue);
      // Open universal literals count less the more existential ones are open: uu = 8 and ue = 1
      // add (8 >> 2) >> 1 = 1. The modulo keeps the shift below the width of unsigned.
      if (tu + te + ((uu >> ((ue + 1) % 32)) >> 1) < (unsigned)_cl_del_threshold) {
        delete_clause(i);
        break;
      }
    }
  }
  check_consistency(true);
}

// Dual of the clause pass: false literals take the part of true ones, and the quantifiers swap
// roles in the shifted term.
void QbfSolver::clean_cube_database() {
  int num = (int)_cubes.size();
  for (int i = 0; i < num; ++i) {
    QCube& cb = _cubes[i];
    if (cb.status() == Q_INVALID || cb.activity() >= _cube_del_max_activity) continue;
    int k = cb.num_lits();
    if (k < _cube_del_min_len || k < 1) continue;
    bool is_reason = false;
    // Antecedents hold cubes as negative codes, so the plain index would match a clause instead.
    for (int j = 0; j < k && !is_reason; ++j)
      is_reason = _vars[cb.literal(j).var_index()].antecedent() == cube_code(i);
    if (is_reason) continue;
    unsigned fu = 0, fe = 0, ue = 0, uu = 0;
    for (int j = 0; j < k; ++j) {
      const QLit& lit = cb.literal(j);
      int value = word_value(_vars, lit);
      if (value == 0)
        ++(lit.qtype() == Q_FORALL ? fu : fe);
      else if (value == UNKNOWN)
        ++(lit.qtype() == Q_FORALL ? uu : ue);
      if (fu + fe + ((ue >> ((uu + 1) % 32)) >> 1) < (unsigned)_cube_del_threshold) {
        delete_cube(i);
        break;
      }
    }
  }
  check_consistency(true);
}

// Takes a watch pointer out of its (unordered) watch list; false when it is not there.
static bool remove_watch(std::vector<QLit*>& list, const QLit* lit) {
  for (size_t e = 0; e < list.size(); ++e) {
    if (list[e] == lit) {
      // The last entry fills the gap, which avoids shifting the rest.
      list[e] = list.back();
      list.pop_back();
      return true;
    }
  }
  return false;
}

void QbfSolver::delete_clause(int cl_idx) {
  QASSERT(cl_idx >= 0);
  QASSERT(cl_idx < (int)_cls.size());
  QClause& cl = _cls[cl_idx];
  // A repeated call must not put the same slot on the free list twice.
  if (cl.status() == Q_INVALID) return;
  QASSERT(cl.status() != Q_SAT_CUBE);
  cl.set_status(Q_INVALID);
  QASSERT(cl.literal(cl.num_lits()).val() == -(cl_idx+1));
  int k = cl.num_lits();
  // Unhook the watches before the words are zeroed, since variable, sign and watch mark are read
  // from them.
  for (int j = 0; j < k; ++j) {
    QLit* lit = &cl.literal(j);
    if (!lit->is_watched()) continue;
    bool found = remove_watch(_vars[lit->var_index()].clause_watches[lit->sign()], lit);
    QASSERT(found);
  }
  // The bound j <= k includes the terminator, so three literals leave four zero words, matching
  // the garbage count.
  for (int j = 0; j <= k; ++j) cl.literal(j)._val = 0;
  cl.set_num_lits(0);
  cl.set_literals(nullptr);
  _free_cl_idx.push_back(cl_idx);
  _cl_pool.garbage += k + 1;
}

void QbfSolver::delete_cube(int cube_idx) {
  QASSERT(cube_idx >= 0);
  QASSERT(cube_idx < (int)_cubes.size());
  QCube& cb = _cubes[cube_idx];
  if (cb.status() == Q_INVALID) return;
  QASSERT(cb.status() == Q_SAT_CUBE);
  cb.set_status(Q_INVALID);
  QASSERT(cb.literal(cb.num_lits()).val() == -(cube_idx+1));
  int k = cb.num_lits();
  for (int j = 0; j < k; ++j) {
    QLit* lit = &cb.literal(j);
    if (!lit->is_watched()) continue;
    bool found = remove_watch(_vars[lit->var_index()].cube_watches[lit->sign()], lit);
    QASSERT(found);
  }
  // The pool walk of check_consistency accepts only zeros outside live records, so the terminator
  // goes too.
  for (int j = 0; j <= k; ++j) cb.literal(j)._val = 0;
  cb.set_num_lits(0);
  cb.set_literals(nullptr);
  _free_cube_idx.push_back(cube_idx);
  _cube_pool.garbage += k + 1;
}
