# Line lab deployment: every service is on the lab's servers host, reached from the
# subscriber's namespace over the lab's routers (scripts/lab.sh builds them). The
# program built with it is network-test-lab; nothing here exists outside the lab's
# network namespaces, which have no route out.
#
# The mail account and the other values that do not depend on the network are the
# sandbox's, throwaway password included.
include("${CMAKE_CURRENT_LIST_DIR}/sandbox.cmake")
# Stand-ins only, like the sandbox's (set there too; said here for the lab's own sake).
set(NT_STANDIN_DEPLOYMENT ON)
# The lab's namespaces have no wireless device: the record says so.
set(NT_WIRELESS ON)

# The subscriber's summary (set there too; the lab's scenarios are what it is seen on).
set(NT_SUBSCRIBER_SUMMARY ON)

set(NT_LAB_SERVERS_HOST "198.18.4.10")
set(NT_LAB_HTTPS_PORT 443)

set(NT_DESTINATION_IP "${NT_LAB_SERVERS_HOST}")
set(NT_IP_LOOKUP_URL "https://${NT_LAB_SERVERS_HOST}/json")
set(NT_IPERF_SERVER "${NT_LAB_SERVERS_HOST}")
set(NT_IPERF_SERVER_BB "198.18.4.11")
set(NT_SMTP_SERVER "${NT_LAB_SERVERS_HOST}")
set(NT_SMTP_PORT 465)
# The lab's servers present a certificate for their address, signed by this CA
# (scripts/standins/make_certs.sh, run by scripts/lab.sh).
set(NT_CA_BUNDLE "${CMAKE_BINARY_DIR}/lab/certs/ca.pem")
