// morvane program entry (placeholder until the application is built).
#include <cstdio>
int main() {
  std::fprintf(stderr, "morvane: solving is not built yet\n");
  return 1;
}
