// tessik program entry (placeholder until the driver is built).
#include <cstdio>
int main() {
  std::fprintf(stderr, "tessik: solving is not built yet\n");
  return 1;
}
