#pragma once

// What the live desk does after the continuous fetch stores runs.

namespace nt::reader {
class Store;
}

namespace nt::reader::serve {

class Notifier;

// Judges outages on the window ending at the newest stored run (Store::detectOutages),
// and wakes the desk's notifier when that queued notifications. Called by the fetch
// loop after each batch, on its own store connection; failures go to the log only.
void afterRunsStored(Store &store);

// The notifier afterRunsStored wakes; none (nullptr) until the desk starts one.
void setNotifier(Notifier *notifier);

} // namespace nt::reader::serve
