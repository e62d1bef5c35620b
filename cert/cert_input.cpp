#include "cert_input.h"

#include <cstdio>
#include <cstring>
#include <cerrno>

namespace qbfcert {

bool read_input(const std::string& path, std::string& data, std::string& err) {
    data.clear();
    FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!in) {
        err = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) data.append(buf, n);
    bool bad = std::ferror(in);
    if (in != stdin) std::fclose(in);
    if (bad) {
        err = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace qbfcert
