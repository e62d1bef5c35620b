// Certificates from checked Q-resolution proofs: Skolem functions for the existential
// variables from a cube proof (true formula), Herbrand functions for the universal variables
// from a clause proof (false formula).
//
// Every type reduction that removes a variable v from a constraint C, leaving C', gives v an
// entry: "when C' is falsified (clause) / satisfied (cube), v takes the value that keeps the
// removed literal falsified / satisfied". v's function is the decision list of its entries in
// trace order, the first whose condition holds deciding. Long-distance resolvents carry
// merged literals v*; each gets a function of the pivot (the value of v that the antecedent
// walked into needs), and a reduction of v* gives v that function as its value.
// A condition reads only the literals of C' quantified before v. With reductions by prefix
// order these are all of C'; a reduction by the dependency scheme, or one that keeps a
// removable literal, may leave later literals out, and the result is marked as needing the
// SAT-based check before it is given out.
#pragma once

#include <string>

#include "aig.h"
#include "cert_formula.h"
#include "qrp_checker.h"

namespace qbfcert {

struct Extraction {
    bool ok = false;
    bool true_formula = false;   // Skolem (cube proof) or Herbrand (clause proof)
    bool needs_check = false;    // some condition left out literals quantified later
    std::string error;
    size_t steps_used = 0;       // steps in the cone of the empty constraint
    size_t entries = 0;          // reduction entries of the decision lists
};

// trace must have been accepted by a ProofChecker for f, whose step kinds are given.
Extraction extract_certificate(const Formula& f, const Trace& trace,
                               const std::vector<int>& kinds, Aig*& aig);

}  // namespace qbfcert
