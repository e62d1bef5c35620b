// The deterministic random numbers of morvane's test programs (splitmix64): the same seed
// gives the same sequence on every machine, so a failing case can be run again by its seed.
#ifndef MORVANE_TEST_RNG_H
#define MORVANE_TEST_RNG_H

#include <cstdint>

struct TestRng
{
  uint64_t s;
  uint64_t
  next ()
  {
    uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  uint32_t
  below (uint32_t n)
  {
    return (uint32_t) (next () % n);
  }
  bool
  chance (uint32_t percent)
  {
    return below (100) < percent;
  }
};

#endif
