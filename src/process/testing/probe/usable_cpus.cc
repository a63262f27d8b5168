// Tests only: prints UsableCpuCount() of a process started under a given affinity or group.
#include <cstdio>

#include "process/cpu_count.h"

int main() {
  std::printf("%u\n", dr::UsableCpuCount());
  return 0;
}
