// A host that needs nothing but the public headers.
#include <cstdio>

#include <ZEMACommon/Scope.h>
#include <ZEMACommon/ZEMACommon.h>

// The public header brings the library's interface and none of its
// internal macros.
#if defined(ZEMA_METRIC_CATALOGUE) || defined(ZEMA_DECLARE_STORED_METRIC)
#error "the public header defines the library's internal macros"
#endif

int main() {
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "Consumer", "main", PCSMark_Neutral, "installed");
  {
    ZEMAPCS_SCOPE(2, "Consumer", "scope");
  }
  std::printf("consumer marker %d\n", VARNOLD_PLX2_INTERNAL_ZEMACommon());
  // The host's own strings and a channel's count, through the exported members only.
  KORUnicodeString text("installed");
  text += " host";
  KORUnicodeString copy = text + "!";
  std::printf("consumer text %s %u dropped %llu\n", static_cast<const char*>(copy),
              static_cast<unsigned>(copy.GetLengthInChar()),
              static_cast<unsigned long long>(BasicTracePCS.GetDroppedLines()));
  std::fflush(stdout);
  return 0;
}
