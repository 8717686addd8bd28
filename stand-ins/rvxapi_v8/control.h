// The control interface of the server API stand-in, for tests: scripted
// answers per service and call, injected failures, the recorded calls with
// their arguments and the count of live request objects. A service is the
// name given to the request's constructor ("M10Action.do"), "RVX" for the
// library's free functions, "LocalRtX", "Basket" and "LocalPostEquipment"
// for those objects.
#pragma once

#define RVX_CONTROL_API extern "C" __attribute__((visibility("default")))

// Forgets every script, failure and recorded call.
RVX_CONTROL_API void rvx_control_reset();
// Queues the result of the next call of service and call; once the queue is
// empty calls answer 2.
RVX_CONTROL_API void rvx_control_script_result(const char* service, const char* call, long result);
// The texts a call gives through its string out-arguments, in order (kept
// until the next reset; missing ones are empty, a getErrorCode without
// texts gives "000000" and "I"). getEcu's answer for one index is set
// under the call "getEcu#<index>" (texts and number), else "getEcu"'s.
RVX_CONTROL_API void rvx_control_set_outputs(const char* service, const char* call, int count,
                                             const char* const* texts);
// The number a call gives through its numeric out-argument or as its count.
RVX_CONTROL_API void rvx_control_set_number(const char* service, const char* call, long number);
// Every later call of service and call throws (construction: call "new").
RVX_CONTROL_API void rvx_control_fail_call(const char* service, const char* call);
// The calls so far, one line each: "<service> <call>" and each argument after
// a '|', bytes below 32 written as \xHH.
RVX_CONTROL_API const char* rvx_control_calls();
// Request objects made and not yet deleted.
RVX_CONTROL_API long rvx_control_live_objects();
