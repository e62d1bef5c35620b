// Deciding a certificate with binary decision diagrams over its inputs: every gate in the cone
// of the functions gets the diagram of its function, each function's diagram is substituted
// into the clauses, and the result is read off the diagrams (Skolem functions: every clause's
// diagram is the constant true; Herbrand functions: the conjunction of the clauses' diagrams
// is the constant false).
//
// Extracted functions are long decision lists whose conditions are cubes, built literal by
// literal in prefix order; their functions are mostly small although the graphs are not, and
// the diagrams stay small where a SAT solver meets queries it does not finish. The diagrams
// are exact: a verdict here is as sound as the SAT check's. A node budget bounds the work; when
// it runs out the caller falls back to the SAT check.
#pragma once

#include <cstddef>
#include <string>

#include "aig.h"
#include "cert_formula.h"

namespace qbfcert {

// certified: EXISTS for Skolem functions, FORALL for Herbrand functions. The certificate must
// have passed the structural checks (inputs and outputs named, every gate defined, no cycle).
// Returns 10 / 20 as check_certificate does, 0 when the certificate does not hold (message says
// why, with an assignment), -1 when the budget ran out: more than max_nodes diagram nodes (live
// ones, after dropping those no gate reads any more) or more than seconds of time.
int check_certificate_bdd(const Formula& f, const AigFile& cert, int certified, size_t max_nodes,
                          double seconds, std::string& message);

}  // namespace qbfcert
