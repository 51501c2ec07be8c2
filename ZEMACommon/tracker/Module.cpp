// The tracker's module-wide state, defined in one place (declared in
// ModuleState.h and, for the class's members, in ZEMACommon.h).
//
// First every object that module load builds, in the order that load
// requires: C++ builds them in this order when the module is loaded and
// destroys them in reverse when it is unloaded. Then the values that need no
// code at load (numbers, flags, pointers to constant texts): they are
// constant-initialised, part of the module's image before any code runs.
//
// The layers below the tracker (host/, channels/, os/) keep their own state
// private to their files, and so does the tracker's lock (ModuleLock.cpp:
// never destroyed, so that a late caller can still take it). None of it is
// built in an order that anything relies on. It is either constant-initialised (counters, flags, the clock
// stamp's decision, the Linux status layer's kept descriptors, which are
// closed at unload) or a function-local static, built at its first use.
// Some of those files make the first use happen at load, for reasons of
// their own: the fork hooks (installed before any fork), the locks that must
// be registered before other locks are held (the stamp decision's, the
// environment store's, the tracker's), the local-time offset and the method
// of counting processes. Those run before or after the steps below,
// whichever the platform's loader picks: they need nothing defined here, and
// everything here reaches them through their functions, which build them at
// first use. What the status layer must learn of the process before its
// first sample it learns in step 3, on the tracker's order.
#include "ZEMACommon/ZEMACommon.h"
#include "ZEMACommon/host/KORGetEnv.h"
#include "ZEMACommon/host/TraceActivation.h"
#include "ZEMACommon/os/StatusApi.h"
#include "ZEMACommon/tracker/ModuleLock.h"
#include "ZEMACommon/tracker/ModuleState.h"
#include "ZEMACommon/tracker/RecordLayout.h"
#include "ZEMACommon/tracker/TrackerState.h"

// 1. The channels.
KORTrace BasicTracePCS(zema::text::kBasicChannel.data(), "PCS tracing for zemalink",
                       KORTraMode_Default, "STDOUT", 1024);
KORTrace DetailedTracePCS(zema::text::kDetailedChannel.data(), "PCS Full tracing for zemalink",
                          KORTraMode_Default, "STDOUT", 1024);
// Names in KORTRACE_ACTIVE that are neither channel: one line on stderr.
[[maybe_unused]] static const bool unknownChannelNamesReported =
    (zema::warnOfUnknownActivationNames({zema::text::kBasicChannel, zema::text::kDetailedChannel}),
     true);

namespace zema {

// NOLINTBEGIN(bugprone-reserved-identifier)
// 2. The sampled process.
HANDLE _ProcessHandle = statusApi().GetCurrentProcess();

namespace {
// 3. What the status calls need to know before their first sample.
[[maybe_unused]] const bool statusSourcesPrepared = prepareStatusSources();
}  // namespace

// 4. The load limit's text: the only lookup of the variable.
const char* _UserLoadLimitEnv = KORGetEnv("ZemalinkPCSTracker_UserLoadLimitChecked");
// NOLINTEND(bugprone-reserved-identifier)

// 5. The separator's substitute. (The record labels are the constant texts
// of TraceTexts.h: they need no code at load.)
const KORUnicodeString PCSSeparatorSubstitute(text::kSeparatorSubstitute.data());

}  // namespace zema

// 6. The remaining strings: the class's texts, the text forms of the figures,
// the reference text of absolute records, and the buffers records are
// composed in.
// NOLINTBEGIN(bugprone-reserved-identifier)
KORUnicodeString ZemalinkPCSTracker::_CUS_ReferenceIndex;
KORUnicodeString ZemalinkPCSTracker::_CUS_StartProcessTime;

namespace zema {

TextForms _CUS_;
// NOLINTEND(bugprone-reserved-identifier)
const KORUnicodeString PCSAbsReferenceText(text::kAbsReference.data());
KORUnicodeString recordBuffer;
KORUnicodeString recordLeadBuffer;
KORUnicodeString sanitisedClassName;
KORUnicodeString sanitisedFunctionName;
KORUnicodeString sanitisedInformation;

}  // namespace zema

namespace zema {

// 7. Last built, first destroyed: unload finishes the tracker under its lock
// before anything above is destroyed, so a late call does nothing.
const TrackerUnload trackerUnload;

}  // namespace zema

// Constant-initialised: the class's numbers and stored sets, then the
// module-private values.
// NOLINTBEGIN(bugprone-reserved-identifier)
std::uint32_t ZemalinkPCSTracker::_ReferenceIndex = 0;
std::uint64_t ZemalinkPCSTracker::_StartProcessTime = 0;
const char* ZemalinkPCSTracker::_DefaultUserIdent = "-";
#define ZEMA_DEFINE_STORED_METRIC(name, ...)             \
  std::uint64_t ZemalinkPCSTracker::_TopInit_##name = 0; \
  std::uint64_t ZemalinkPCSTracker::_TopRef_##name = 0;
ZEMA_METRIC_CATALOGUE(ZEMA_DEFINE_STORED_METRIC)
#undef ZEMA_DEFINE_STORED_METRIC

namespace zema {

std::atomic<bool> _InitDone{false};
double _UserLoadLimit = 100.0;
MetricValues _TopLast_;

}  // namespace zema
// NOLINTEND(bugprone-reserved-identifier)
