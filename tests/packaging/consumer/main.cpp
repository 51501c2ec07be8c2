// A host that needs nothing but the public header.
#include <cstdio>

#include <ZEMACommon/ZEMACommon.h>

int main() {
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "Consumer", "main", PCSMark_Neutral, "installed");
  std::printf("consumer marker %d\n", VARNOLD_PLX2_INTERNAL_ZEMACommon());
  std::fflush(stdout);
  return 0;
}
