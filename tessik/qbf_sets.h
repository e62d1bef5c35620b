// Ordered working sets of the two analyses: variables by recency of assignment (most recent
// first) and (quantifier level, literal) pairs in increasing order, each kept without repeats.
#ifndef TESSIK_QBF_SETS_H
#define TESSIK_QBF_SETS_H

#include <algorithm>
#include <utility>
#include <vector>

#include "qbfsolver.h"

// True when variable a was assigned after variable b (higher decision level, or the same level
// and a later place on its assignment stack).
inline bool assigned_after(const QVar& a, const QVar& b) {
  if (a.dlevel() != b.dlevel()) return a.dlevel() > b.dlevel();
  return a.asgn_stack_pos() > b.asgn_stack_pos();
}

// Inserts assigned variable v into a set ordered by (dlevel, asgn_stack_pos) descending; no
// effect when v is already there.
inline void insert_by_recency(std::vector<int>& set, const std::vector<QVar>& vars, int v) {
  auto pos = std::lower_bound(set.begin(), set.end(), v, [&vars](int x, int y) {
    return assigned_after(vars[x], vars[y]);
  });
  if (pos != set.end() && *pos == v) return;
  set.insert(pos, v);
}

// Inserts (level, literal) into a set kept in increasing order; no effect when present.
inline void insert_level_literal(std::vector<std::pair<int, int>>& set, int level, int lit) {
  std::pair<int, int> item(level, lit);
  auto pos = std::lower_bound(set.begin(), set.end(), item);
  if (pos != set.end() && *pos == item) return;
  set.insert(pos, item);
}

#endif
