# The Windows build's default deployment: the loopback stand-ins of the sandbox
# (deploy/sandbox.cmake), run under Wine. The certificates are left to Windows'
# own store, as in a provider's Windows build; Wine's Schannel accepts any
# certificate, so certificate failures are tested only by the Linux build.
include("${CMAKE_CURRENT_LIST_DIR}/../deploy/sandbox.cmake")
set(NT_CA_BUNDLE "")
