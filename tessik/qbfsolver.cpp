// tessik formula database: construction, the variable table, and the clause and cube pools
// (adding with reduction, growth under the memory bound, compaction, memory estimate).
#include "qbfsolver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

QbfSolver::QbfSolver(unsigned init_pool_size, unsigned max_mem)
    : _init_pool_size(init_pool_size), _max_mem(max_mem) {
  init_pool(_cl_pool, _init_pool_size);
  init_pool(_cube_pool, _init_pool_size);
  // Level 0 of the assignment stack exists from the start, so that the current level's list
  // can always be read.
  _assignment_stack.resize(1);
}

QbfSolver::~QbfSolver() {
  std::free(_cl_pool.start);
  std::free(_cube_pool.start);
}

void QbfSolver::init_pool(QLitPool& pool, unsigned bytes) {
  size_t words = bytes / sizeof(QLit);
  if (words < 2) words = 2;
  QLit* block = static_cast<QLit*>(std::calloc(words, sizeof(QLit)));
  if (!block) {
    pool.start = pool.end = pool.pool_end = nullptr;
    _mem_out = true;
    return;
  }
  pool.start = block;
  pool.end = block + 1;
  pool.pool_end = block + words - 1;  // the last word of the block is never filled
  pool.garbage = 0;
}

void QbfSolver::set_num_variables(int n) {
  QASSERT(n >= 0);
  if (_vars.empty()) _vars.emplace_back();
  // New records are constructed in their initial state (QVar() runs init()).
  _vars.resize((size_t)n + 1);
}

int QbfSolver::add_clause(const int* lits, int n, int status) {
  QASSERT(status == Q_ORIG_CL || status == Q_CONFLICT_CL);
  return add_constraint(lits, n, status, true);
}

int QbfSolver::add_cube(const int* lits, int n) { return add_constraint(lits, n, Q_SAT_CUBE, false); }

// Clauses: level-0 literals (which must be false) are dropped once solving has started, then
// universal literals above the innermost existential one. Cubes are the dual: level-0 literals
// must be true, existential literals above the innermost universal one are dropped. The rest is
// stored in (level, literal) order without repeats.
int QbfSolver::add_constraint(const int* lits, int nlits, int status, bool is_clause) {
  QASSERT(nlits > 0 || is_clause);  // the empty clause of the input has no literal
  const int main_type = is_clause ? Q_EXISTS : Q_FORALL;
  _sort_buf.clear();
  int max_main_level = -1;
  for (int i = 0; i < nlits; ++i) {
    unsigned var_idx = (unsigned)lits[i] >> 1;
    QASSERT(((int)var_idx) <= QLIT_VAR_INDEX_MAX);
    QVar& var = variable((int)var_idx);
    if (_started && var.value() != UNKNOWN && var.dlevel() == 0) {
      if (is_clause)
        QASSERT(literal_value(lits[i]) == 0);
      else
        QASSERT(literal_value(lits[i]) == 1);
      continue;
    }
    QASSERT_TEXT(QLit::shift() < 32 && ((uint64_t)(uint32_t)var.qlevel() << QLit::shift()) < 0x80000000u,
                 "qlevel fits the literal word");
    if (var.qtype() == main_type && var.qlevel() > max_main_level) max_main_level = var.qlevel();
    _sort_buf.push_back(((uint64_t)(uint32_t)var.qlevel() << 32) | (uint32_t)lits[i]);
  }
  // Keep what is not above the innermost main-type literal, ordered and without repeats.
  size_t kept = 0;
  for (size_t i = 0; i < _sort_buf.size(); ++i)
    if ((int)(_sort_buf[i] >> 32) <= max_main_level) _sort_buf[kept++] = _sort_buf[i];
  _sort_buf.resize(kept);
  if (kept <= 16) {
    // Most constraints are short: a plain insertion sort, in place.
    uint64_t* a = _sort_buf.data();
    for (size_t i = 1; i < kept; ++i) {
      uint64_t x = a[i];
      size_t j = i;
      for (; j > 0 && a[j - 1] > x; --j) a[j] = a[j - 1];
      a[j] = x;
    }
  } else {
    std::sort(_sort_buf.begin(), _sort_buf.end());
  }
  _sort_buf.erase(std::unique(_sort_buf.begin(), _sort_buf.end()), _sort_buf.end());
  int k = (int)_sort_buf.size();

  if (is_clause) {
    if (k == 0) {
      // A formula can hold a great many such clauses: the line is written without a flush of
      // its own; the reader flushes once when it is done (see _unflushed_output).
      std::cout << "All universal clause added, QBF is false\n";
      _unflushed_output = true;
      _status = RESULT_UNSAT;
    }
    if (k < nlits) {
      ++_num_cls_univ_removed;
      _num_univ_lits_removed += (uint32_t)(nlits - k);
    }
  } else {
    int nlita = k;
    QASSERT(nlita > 0);
  }

  QLitPool& pool = is_clause ? _cl_pool : _cube_pool;
  while (k + 1 > pool.pool_end - pool.end && enlarge_pool(pool, is_clause)) {
  }
  if (_mem_out) return -1;

  std::vector<int>& free_idx = is_clause ? _free_cl_idx : _free_cube_idx;
  int index;
  if (!free_idx.empty()) {
    index = free_idx.back();
    free_idx.pop_back();
  } else if (is_clause) {
    index = (int)_cls.size();
    _cls.emplace_back();
  } else {
    index = (int)_cubes.size();
    _cubes.emplace_back();
  }
  QClause& rec = is_clause ? static_cast<QClause&>(_cls[index]) : static_cast<QClause&>(_cubes[index]);
  QLit* first = pool.end;
  rec.set_literals(first);
  rec.set_activity(0);
  rec.set_num_lits(k);
  rec.set_status(status);
  pool.end += k + 1;
  if (is_clause)
    QASSERT_TEXT(pool.end <= pool.pool_end, "((int)_cl_pool.end) <= ((int)_cl_pool.pool_end)");
  else
    QASSERT_TEXT(pool.end <= pool.pool_end, "((int)_cube_pool.end) <= ((int)_cube_pool.pool_end)");
  for (int j = 0; j < k; ++j) {
    int level = (int)(_sort_buf[j] >> 32);
    unsigned lit = (uint32_t)_sort_buf[j];
    first[j]._val = QLit::encode(lit, level);
    if (is_clause) _vars[lit >> 1].lit_count[lit & 1] += 1;
  }
  first[k]._val = -(index + 1);
  if (is_clause) {
    ++_num_added_clauses;
    _num_added_clause_literals += (uint32_t)k;
  } else {
    ++_num_added_cubes;
    _num_added_cube_literals += (uint32_t)k;
  }
  return index;
}

bool QbfSolver::enlarge_pool(QLitPool& pool, bool is_clause_pool) {
  if (!pool.start) return false;  // the pool could never be allocated; _mem_out is set
  const long long M = _max_mem;
  check_consistency(true);
  if ((double)pool.garbage > 0.3 * (double)(pool.end - pool.start)) {
    clean_clause_database();
    clean_cube_database();
    compact_pool(pool, is_clause_pool);
  }
  ++_num_pool_expansions;
  _pool_enlarged = true;
  long long used = pool.end - pool.start;
  if (pool.pool_end - pool.end >= used) return true;

  long long orig_pool_size = pool.pool_end - pool.start;
  long long mem_estimate = this->mem_estimate();
  QASSERT(((int)mem_estimate) > orig_pool_size);
  long long new_size;
  if (mem_estimate < M / 6) {
    new_size = 2 * orig_pool_size;
  } else if (mem_estimate < M / 2) {
    new_size = (long long)((double)orig_pool_size * 1.5);
    _cl_del_min_len = std::max(_cl_del_min_len - 5, 10);
    _cube_del_min_len = std::max(_cube_del_min_len - 7, 20);
  } else if ((double)mem_estimate < 0.7 * (double)M) {
    new_size = (long long)((double)orig_pool_size * 1.2);
    _cl_del_min_len = std::max(_cl_del_min_len - 8, 10);
    _cube_del_min_len = std::max(_cube_del_min_len - 12, 20);
  } else if (mem_estimate >= M) {
    _mem_out = true;
    return false;
  } else {
    new_size = (long long)((double)orig_pool_size + (double)(M - mem_estimate) * 0.95);
    _cl_del_min_len = std::max(_cl_del_min_len - 10, 10);
    _cube_del_min_len = std::max(_cube_del_min_len - 18, 20);
  }

  // Pointers into the block are rebased by their offset from the old address.
  const uintptr_t old_base = reinterpret_cast<uintptr_t>(pool.start);
  QLit* block = static_cast<QLit*>(std::realloc(pool.start, (size_t)new_size * sizeof(QLit)));
  if (!block) {
    _mem_out = true;
    return false;
  }
  // Fresh space is zero, like the rest of the free area.
  std::memset(static_cast<void*>(block + used), 0, (size_t)(new_size - used) * sizeof(QLit));
  pool.start = block;
  pool.end = block + used;
  pool.pool_end = block + new_size;
  QASSERT(pool.pool_end - pool.end > 0);

  if (reinterpret_cast<uintptr_t>(block) != old_base) {
    auto rebase = [&](QLit* p) {
      return block + (reinterpret_cast<uintptr_t>(p) - old_base) / sizeof(QLit);
    };
    if (is_clause_pool) {
      for (size_t i = 0; i < _cls.size(); ++i) {
        QClause& cl = _cls[i];
        if (cl.status() == Q_INVALID) continue;
        QASSERT(cl.status() != Q_SAT_CUBE);
        cl.set_literals(rebase(cl.literals()));
        QASSERT(cl.literals() > pool.start && cl.literals() + cl.num_lits() < pool.end);
        QASSERT(cl.literal(cl.num_lits()).get_lit_clause_index() == (int)i);
      }
    } else {
      for (size_t i = 0; i < _cubes.size(); ++i) {
        QCube& cb = _cubes[i];
        if (cb.status() == Q_INVALID) continue;
        QASSERT(cb.status() == Q_SAT_CUBE);
        cb.set_literals(rebase(cb.literals()));
        QASSERT(cb.literals() > pool.start && cb.literals() + cb.num_lits() < pool.end);
        QASSERT(cb.literal(cb.num_lits()).get_lit_cube_index() == (int)i);
      }
    }
    // The lists lie scattered over the heap; those a few variables ahead are fetched while
    // the current ones are rebased (written out: a loop that only fetches would be dropped).
    constexpr size_t kListsAhead = 16;
    auto fetch = [](const std::vector<QLit*>& list) {
      if (!list.empty()) __builtin_prefetch(list.data());
    };
    for (size_t v = 1; v < _vars.size(); ++v) {
      if (v + kListsAhead < _vars.size()) {
        fetch(_vars[v + kListsAhead].watches(is_clause_pool, 0));
        fetch(_vars[v + kListsAhead].watches(is_clause_pool, 1));
      }
      for (int s = 0; s < 2; ++s) {
        std::vector<QLit*>& list = _vars[v].watches(is_clause_pool, s);
        for (QLit*& p : list) {
          p = rebase(p);
          QASSERT(p > pool.start && p < pool.end);
        }
      }
    }
  }
  // Since the check above (or the one at the end of the compaction) only the block has moved:
  // the words kept their places in it, and every pointer into it was rebased by the same offset
  // and found inside the block on the way. That is all the closing check has to look at.
  _check_moved_only = true;
  check_consistency(true);
  return true;
}

void QbfSolver::compact_pool(QLitPool& pool, bool is_clause_pool) {
  check_consistency(true);
  for (size_t v = 1; v < _vars.size(); ++v) {
    _vars[v].watches(is_clause_pool, 0).clear();
    _vars[v].watches(is_clause_pool, 1).clear();
  }
  QLit* w = pool.start + 1;
  QLit* run_start = nullptr;  // new position of the first word of the constraint being copied
  for (QLit* ptr1 = pool.start + 1; ptr1 < pool.end; ++ptr1) {
    int word = ptr1->val();
    if (word == 0) continue;
    if (!run_start) {
      run_start = w;
      // A constraint begins with a literal, except a clause stored without literals.
      if (word < 0)
        QASSERT_TEXT(is_clause_pool && _cls[-word - 1].num_lits() == 0, "ptr1->val() > 0");
    }
    w->_val = word;
    if (word < 0) {
      int index = -word - 1;
      QClause& rec = is_clause_pool ? static_cast<QClause&>(_cls[index])
                                    : static_cast<QClause&>(_cubes[index]);
      QASSERT(rec.status() != Q_INVALID);
      rec.set_literals(run_start);
      QASSERT(rec.num_lits() == w - run_start);
      run_start = nullptr;
    } else if (w->is_watched()) {
      _vars[w->var_index()].watches(is_clause_pool, w->sign()).push_back(w);
    }
    ++w;
  }
  QASSERT(!run_start);
  // The words behind the new end are free space again.
  std::memset(static_cast<void*>(w), 0, (size_t)(pool.end - w) * sizeof(QLit));
  pool.end = w;
  pool.garbage = 0;
  if (is_clause_pool)
    ++_num_clause_pool_compactions;
  else
    ++_num_cube_pool_compactions;
  check_consistency(true);
}

long long QbfSolver::mem_estimate() const {
  long long e = (_cl_pool.pool_end - _cl_pool.start) + (_cube_pool.pool_end - _cube_pool.start);
  e += 1152;
  e += 232LL * (long long)_vars.capacity();
  e += 4LL * (long long)_free_cl_idx.capacity() + 4LL * (long long)_free_cube_idx.capacity();
  e += 16LL * (long long)(_cls.size() + _cubes.size());
  return e;
}
