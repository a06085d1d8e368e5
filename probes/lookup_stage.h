#pragma once

#include "probes/lookup_client.h"

namespace nt {

struct RunContext;

// The public-address lookup: asks the address-echo service at settings.ip_lookup_url,
// shows the address in the status box and the whole reply in the output box (both
// directly, not through the queue) and appends the lookup record, or on failure the
// failure texts and the lookup failure record. A reply that is valid JSON but not an
// object is treated like an object without "ip": the missing-address texts, then the
// value's rendering. Throws RunStopped when the window closes meanwhile.
void lookupStage(RunContext &ctx, const LookupLimits &limits = {});

} // namespace nt
