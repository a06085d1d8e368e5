#pragma once

namespace nt {

// Initialises libcurl for the whole process. Safe to call from any thread, any
// number of times; only the first call does the work. Call it at start-up, before
// the worker or an e-mail thread exists.
void initCurlOnce();

} // namespace nt
