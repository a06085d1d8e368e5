#pragma once

namespace nt::test {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago: free for a
// stand-in to take, or, left alone, a port where connections are refused.
int freeLoopbackPort();

} // namespace nt::test
