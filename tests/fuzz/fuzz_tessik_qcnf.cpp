// libFuzzer target: tessik's QCNF reader, then the search on what it read.
#include "tessik_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::run_tessik(data, size, true);
}
