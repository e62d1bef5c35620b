// qbfcert: certificates for QBF from Q-resolution proofs, and their check.
//
//   qbfcert [--aig] FORMULA TRACE      writes Skolem functions (cube proof of a true formula)
//                                      or Herbrand functions (clause proof of a false one) as
//                                      AIGER to standard output ("aag", binary "aig" with --aig)
//   qbfcert --check [--sat | --bdd] FORMULA CERT
//                                      checks a certificate: exit 10 when it proves the formula
//                                      true, 20 when false; by decision diagrams first when its
//                                      functions are large, then by a SAT solver (--sat: the SAT
//                                      solver only, --bdd: the diagrams only)
//
// The trace (QRP or BQRP) is first checked step by step; a trace that is no proof of the
// formula gives no certificate. Exit status 1 with one message on standard error for every
// refusal and error.
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "aig.h"
#include "cert_check.h"
#include "cert_input.h"
#include "extract.h"
#include "qrp_checker.h"

namespace {

const char* const USAGE =
    "usage: qbfcert [--aig] FORMULA TRACE\n"
    "       qbfcert --check [--sat | --bdd] FORMULA CERTIFICATE\n";

int fail(const std::string& msg) {
    std::cerr << "qbfcert: " << msg << "\n";
    return 1;
}

bool read_formula(const std::string& path, qbfcert::Formula& f, std::string& err) {
    std::string data;
    if (!qbfcert::read_input(path, data, err)) return false;
    std::istringstream in(data);
    if (!qbfcert::read_qdimacs(in, f, err)) {
        err = path + ": " + err;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false, binary = false;
    qbfcert::CheckMethod method = qbfcert::CHECK_AUTO;
    int methods = 0;
    std::string paths[2];
    int npaths = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--check") {
            check = true;
        } else if (a == "--sat" || a == "--bdd") {
            method = a == "--sat" ? qbfcert::CHECK_SAT : qbfcert::CHECK_BDD;
            ++methods;
        } else if (a == "--aig") {
            binary = true;
        } else if (a == "--aag") {
            binary = false;
        } else if (a == "-h" || a == "--help") {
            std::cout << USAGE;
            return 0;
        } else if (npaths < 2 && (a == "-" || a[0] != '-')) {
            paths[npaths++] = a;
        } else {
            npaths = -1;
            break;
        }
    }
    if (npaths != 2 || (check && binary) || methods > 1 || (methods && !check)) {
        std::cerr << USAGE;
        return 1;
    }
    qbfcert::Formula f;
    std::string err, data;
    if (!read_formula(paths[0], f, err)) return fail(err);
    if (!qbfcert::read_input(paths[1], data, err)) return fail(err);

    if (check) {
        qbfcert::AigFile cert;
        if (!qbfcert::read_aiger(data, cert, err)) return fail(paths[1] + ": " + err);
        std::string().swap(data);
        std::string message;
        int res = qbfcert::check_certificate(f, cert, message, method);
        if (res == 10) {
            std::cout << "VALID: the Skolem functions prove the formula true\n";
            return 10;
        }
        if (res == 20) {
            std::cout << "VALID: the Herbrand functions prove the formula false\n";
            return 20;
        }
        std::cout << "INVALID: " << message << "\n";
        return 1;
    }

    qbfcert::Trace trace;
    uint32_t at = 0;
    if (!qbfcert::parse_trace(data, trace, err, at))
        return fail("trace is no proof of the formula: " + qbfcert::printable(err) +
                    (at ? " (step " + std::to_string(at) + ")" : std::string()));
    if (trace.has_result && trace.result != "SAT" && trace.result != "UNSAT")
        return fail("trace result is " + qbfcert::printable(trace.result) +
                    ": no proof to certify");
    std::string().swap(data);  // the steps are parsed: the raw trace is not needed any more
    qbfcert::ProofChecker checker(f, true);
    qbfcert::Verdict v = checker.check(trace);
    if (!v.accepted)
        return fail("trace is no proof of the formula: " + qbfcert::printable(v.reason) +
                    " (step " + std::to_string(v.step) + ")");
    qbfcert::Aig* raw = nullptr;
    qbfcert::Extraction ex = qbfcert::extract_certificate(f, trace, checker.kinds(), raw);
    std::unique_ptr<qbfcert::Aig> aig(raw);
    if (!ex.ok) return fail(ex.error);
    std::vector<qbfcert::TraceStep>().swap(trace.steps);  // the functions are built
    std::string out;
    std::string comment = std::string(ex.true_formula ? "Skolem" : "Herbrand") +
                          " functions extracted by qbfcert from a " +
                          (ex.true_formula ? "cube" : "clause") + " proof of " +
                          std::to_string(ex.steps_used) + " steps\n";
    aig->write(out, binary, comment);
    aig.reset();
    if (ex.needs_check) {
        // Reductions by the dependency scheme: the functions are given out only once the SAT
        // check has confirmed them.
        qbfcert::AigFile back;
        std::string message;
        if (!qbfcert::read_aiger(out, back, err))
            return fail("internal error: the certificate written cannot be read back: " + err);
        int res = qbfcert::check_certificate(f, back, message);
        if (res != (ex.true_formula ? 10 : 20))
            return fail("the trace's dependency-scheme reductions give functions that do not "
                        "hold (" + message + "); no certificate");
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : fail("cannot write the certificate");
}
