// Checking a certificate against a formula, independently of any trace: every function reads
// only variables quantified before its own, and the matrix with the functions substituted is
// valid (Skolem functions: the formula is true) or unsatisfiable (Herbrand functions: false).
// The SAT questions go to CaDiCaL.
#pragma once

#include <string>

#include "aig.h"
#include "cert_formula.h"

namespace qbfcert {

// 10: the certificate proves the formula true, 20: false, 0: it does not hold (message says
// why: a malformed or unfitting certificate, a function reading a later variable, or an
// assignment under which the functions fail).
int check_certificate(const Formula& f, const AigFile& cert, std::string& message);

}  // namespace qbfcert
