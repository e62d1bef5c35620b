// Whole-file input for the certificate tools: a path (or "-" for standard input) read into
// memory.
#pragma once

#include <string>

namespace qbfcert {

// Reads the file at path ("-": standard input) into data; false with err set when it cannot.
bool read_input(const std::string& path, std::string& data, std::string& err);

}  // namespace qbfcert
