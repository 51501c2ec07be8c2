// Every module-wide object that module load builds, defined in the order that
// load requires: C++ builds them in this order when the module is loaded and
// destroys them in reverse when it is unloaded. Values that need no code at
// load (numbers, flags, constant texts) are constant-initialised elsewhere.
#include "ZEMACommon/ZEMACommon.h"
#include "ZEMACommon/host/KORGetEnv.h"
#include "ZEMACommon/os/StatusApi.h"
#include "ZEMACommon/sampling/MetricStores.h"
#include "ZEMACommon/tracker/ModuleLock.h"
#include "ZEMACommon/tracker/RecordLayout.h"
#include "ZEMACommon/tracker/TrackerState.h"

// 1. The channels.
KORTrace BasicTracePCS(zema::text::kBasicChannel.data(), "PCS tracing for zemalink",
                       KORTraMode_Default, "STDOUT", 1024);
KORTrace DetailedTracePCS(zema::text::kDetailedChannel.data(), "PCS Full tracing for zemalink",
                          KORTraMode_Default, "STDOUT", 1024);

namespace zema {

// NOLINTBEGIN(bugprone-reserved-identifier)
// 2. The sampled process.
HANDLE _ProcessHandle = statusApi().GetCurrentProcess();
// 3. The load limit's text: the only lookup of the variable.
const char* _UserLoadLimitEnv = KORGetEnv("ZemalinkPCSTracker_UserLoadLimitChecked");
// NOLINTEND(bugprone-reserved-identifier)

// 4. The label strings and the separator's substitute.
const RecordLabels PCSRecordLabels;
const KORUnicodeString PCSSeparatorSubstitute(text::kSeparatorSubstitute.data());

}  // namespace zema

// 5. The remaining strings: the class's texts, the text forms of the figures,
// the reference text of absolute records, and the buffers records are
// composed in.
// NOLINTBEGIN(bugprone-reserved-identifier)
KORUnicodeString ZemalinkPCSTracker::_CUS_ReferenceIndex;
KORUnicodeString ZemalinkPCSTracker::_CUS_StartProcessTime;

namespace zema {

KORUnicodeString _CUS_[kMetricCount];
// NOLINTEND(bugprone-reserved-identifier)
const KORUnicodeString PCSAbsReferenceText(text::kAbsReference.data());
KORUnicodeString recordBuffer;
KORUnicodeString probeBuffer;
KORUnicodeString sanitisedClassName;
KORUnicodeString sanitisedFunctionName;
KORUnicodeString sanitisedInformation;

}  // namespace zema

namespace zema {

// 6. Last built, first destroyed: unload finishes the tracker under its lock
// before anything above is destroyed, so a late call does nothing.
const TrackerUnload trackerUnload;

}  // namespace zema
