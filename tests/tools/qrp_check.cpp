// qrp_check: checks a Q-resolution proof trace (QRP text or BQRP binary) against the formula
// alone. Prints ACCEPTED (exit 0) or "REJECTED: <reason> (step <id>)" (exit 1); bad usage or
// an unreadable formula also exits 1.
//
// Usage: qrp_check [--long-dist] FORMULA TRACE      (TRACE may be - for standard input)
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "qrp_checker.h"

int main(int argc, char** argv) {
    bool long_dist = false;
    std::string paths[2];
    int npaths = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--long-dist") {
            long_dist = true;
        } else if (npaths < 2 && (a == "-" || a[0] != '-')) {
            paths[npaths++] = a;
        } else {
            npaths = -1;
            break;
        }
    }
    if (npaths != 2) {
        std::cerr << "usage: qrp_check [--long-dist] FORMULA TRACE\n";
        return 1;
    }

    qbf_tools::Formula f;
    std::string err;
    {
        std::ifstream in(paths[0]);
        if (!in) {
            std::cerr << "qrp_check: cannot open " << paths[0] << "\n";
            return 1;
        }
        if (!qbf_tools::read_qdimacs(in, f, err)) {
            std::cerr << "qrp_check: " << paths[0] << ": " << err << "\n";
            return 1;
        }
    }
    std::string data;
    if (paths[1] == "-") {
        data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(paths[1], std::ios::binary);
        if (!in) {
            std::cerr << "qrp_check: cannot open " << paths[1] << "\n";
            return 1;
        }
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    qbf_tools::Trace trace;
    uint32_t at = 0;
    qbf_tools::Verdict v;
    if (!qbf_tools::parse_trace(data, trace, err, at)) {
        v.reason = err;
        v.step = at;
    } else {
        qbf_tools::ProofChecker checker(f, long_dist);
        v = checker.check(trace);
    }
    if (v.accepted) {
        std::cout << "ACCEPTED\n";
        return 0;
    }
    // Reasons may quote bytes of a damaged trace; show those that are not printable as \xHH.
    std::string reason;
    for (unsigned char ch : v.reason) {
        if (ch >= 32 && ch < 127) {
            reason += static_cast<char>(ch);
        } else {
            static const char hex[] = "0123456789abcdef";
            reason += "\\x";
            reason += hex[ch >> 4];
            reason += hex[ch & 15];
        }
    }
    std::cout << "REJECTED: " << reason << " (step " << v.step << ")\n";
    return 1;
}
