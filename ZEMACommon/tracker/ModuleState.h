// The tracker's module-wide state: every value that its operations share
// from one call to the next, declared once here and defined once, in load
// order, in Module.cpp. The class's own static members are declared by the
// class (ZEMACommon.h) and defined in Module.cpp as well; the lock that the
// operations run under keeps to ModuleLock.cpp, since it must outlive unload.
#pragma once

#include <atomic>

#include "ZEMACommon/ZEMACommon.h"
#include "ZEMACommon/os/WindowsStatus.h"
#include "ZEMACommon/sampling/Metrics.h"
#include "ZEMACommon/tracker/RecordLayout.h"
#include "ZEMACommon/tracker/TextForms.h"

namespace zema {

// Built at module load, in this order, after the two channels
// (BasicTracePCS, DetailedTracePCS, declared in ZEMACommon.h).
// NOLINTBEGIN(bugprone-reserved-identifier)
extern HANDLE _ProcessHandle;          // the sampled process: the current one
extern const char* _UserLoadLimitEnv;  // the limit's text as the environment held it at load
// NOLINTEND(bugprone-reserved-identifier)
extern const KORUnicodeString PCSSeparatorSubstitute;  // "~", replaces "," in caller texts
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern TextForms _CUS_;                             // the text forms of the latest report
extern const KORUnicodeString PCSAbsReferenceText;  // "0", the reference of "Abs:" records
// The buffers that the header and thread records and the sanitised caller
// texts are composed in, in place: a warm report allocates nothing. (Data
// records and probe lines go to their channel in their pieces.)
extern KORUnicodeString recordBuffer;
extern KORUnicodeString recordLeadBuffer;  // the lead the nine records of a report share
extern KORUnicodeString sanitisedClassName;
extern KORUnicodeString sanitisedFunctionName;
extern KORUnicodeString sanitisedInformation;

// Constant-initialised: no code at load.
// NOLINTBEGIN(bugprone-reserved-identifier)
// Init has run; never cleared while loaded. Set under the tracker lock, read
// without it by a later Init, which then does nothing.
extern std::atomic<bool> _InitDone;
extern double _UserLoadLimit;  // percent; 100.0 until Init sets it
// The last-sample values: all of a sample after "Abs:" and "Ref:" reports,
// its three times after "Chn:" and "Rel:". Nothing reads them: every report
// builds its text forms from the sample it holds. They are kept as the
// tracker's record of its latest sample (a debugger shows it here).
extern MetricValues _TopLast_;
// NOLINTEND(bugprone-reserved-identifier)

}  // namespace zema
