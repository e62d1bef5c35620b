// qrpcheck: checks a Q-resolution proof trace (QRP text or BQRP binary) against the formula
// alone. Prints ACCEPTED (exit 0) or "REJECTED: <reason> (step <id>)" (exit 1); bad usage or
// an unreadable formula also exits 1. Type reductions may follow the standard dependency
// scheme unless --strict asks for prefix order.
//
// Usage: qrpcheck [--long-dist] [--strict] FORMULA TRACE      (TRACE may be - for standard input)
#include <iostream>
#include <sstream>
#include <string>

#include "cert_input.h"
#include "qrp_checker.h"

int main(int argc, char** argv) {
    bool long_dist = false, strict = false;
    std::string paths[2];
    int npaths = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--long-dist") {
            long_dist = true;
        } else if (a == "--strict") {
            strict = true;
        } else if (npaths < 2 && (a == "-" || a[0] != '-')) {
            paths[npaths++] = a;
        } else {
            npaths = -1;
            break;
        }
    }
    if (npaths != 2) {
        std::cerr << "usage: qrpcheck [--long-dist] [--strict] FORMULA TRACE\n";
        return 1;
    }

    qbfcert::Formula f;
    std::string err, data;
    if (!qbfcert::read_input(paths[0], data, err)) {
        std::cerr << "qrpcheck: " << err << "\n";
        return 1;
    }
    {
        std::istringstream in(data);
        if (!qbfcert::read_qdimacs(in, f, err)) {
            std::cerr << "qrpcheck: " << paths[0] << ": " << err << "\n";
            return 1;
        }
    }
    if (!qbfcert::read_input(paths[1], data, err)) {
        std::cerr << "qrpcheck: " << err << "\n";
        return 1;
    }

    qbfcert::Trace trace;
    uint32_t at = 0;
    qbfcert::Verdict v;
    if (!qbfcert::parse_trace(data, trace, err, at)) {
        v.reason = err;
        v.step = at;
    } else {
        std::string().swap(data);  // the steps are parsed: the raw trace is not needed any more
        qbfcert::ProofChecker checker(f, long_dist, strict);
        v = checker.check(trace);
    }
    if (v.accepted) {
        std::cout << "ACCEPTED\n";
        return 0;
    }
    std::cout << "REJECTED: " << qbfcert::printable(v.reason) << " (step " << v.step << ")\n";
    return 1;
}
