// Checking a certificate against a formula, independently of any trace: every function reads
// only variables quantified before its own, and the matrix with the functions substituted is
// valid (Skolem functions: the formula is true) or unsatisfiable (Herbrand functions: false).
// The SAT questions go to CaDiCaL.
#pragma once

#include <cstddef>
#include <string>

#include "aig.h"
#include "cert_formula.h"

namespace qbfcert {

// How the functions are judged once the structural checks have passed: CHECK_SAT by CaDiCaL;
// CHECK_BDD by decision diagrams (cert_bdd.h); CHECK_AUTO by diagrams first, within a budget,
// when the functions' cone is large (BDD_AUTO_GATES gates or more), and by CaDiCaL otherwise or
// when the budget runs out.
enum CheckMethod { CHECK_AUTO, CHECK_SAT, CHECK_BDD };
const size_t BDD_AUTO_GATES = 10000;
const size_t BDD_AUTO_NODES = size_t(1) << 24;
const double BDD_AUTO_SECONDS = 30;
const size_t BDD_MAX_NODES = size_t(1) << 26;

// 10: the certificate proves the formula true, 20: false, 0: it does not hold (message says
// why: a malformed or unfitting certificate, a function reading a later variable, or an
// assignment under which the functions fail; or that the method chosen gave no verdict).
int check_certificate(const Formula& f, const AigFile& cert, std::string& message,
                      CheckMethod method = CHECK_AUTO);

}  // namespace qbfcert
