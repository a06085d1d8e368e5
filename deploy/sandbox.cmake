# Sandbox deployment: every service is a loopback stand-in started by
# scripts/sandbox.sh (or by the tests). Nothing here reaches another machine.

# Stand-ins only: a Windows build from this file need not carry Fping.exe, iperf3.exe
# and cygwin1.dll (every other Windows build must).
set(NT_STANDIN_DEPLOYMENT ON)
set(NT_SANDBOX_DIR "${CMAKE_BINARY_DIR}/sandbox")
set(NT_SANDBOX_HTTPS_PORT 18443)
set(NT_SANDBOX_SMTP_PORT 18465)

set(NT_DESTINATION_IP "127.0.0.1")
set(NT_IP_LOOKUP_URL "https://localhost:${NT_SANDBOX_HTTPS_PORT}/json")
set(NT_IPERF_SERVER "127.0.0.1")
set(NT_IPERF_SERVER_BB "127.0.0.2")
set(NT_SMTP_SERVER "localhost")
set(NT_SMTP_PORT ${NT_SANDBOX_SMTP_PORT})
set(NT_SMTP_USER "sandbox")
# A throwaway: the sandbox mail server accepts only this login.
set(NT_SMTP_PASSWORD "sandbox-throwaway")
set(NT_EMAIL_FROM "network-test@localhost")
set(NT_EMAIL_TO "support@localhost")
set(NT_SUPPORT_PHONE "0900 000 000")
# Latency under load: a ping series to each iperf3 server on the idle line and one
# beside each iperf3 run, recorded after its run. OFF leaves the report as without it.
set(NT_LATENCY_UNDER_LOAD ON)
# The wireless link (Windows: netsh wlan show interfaces; Linux: iw, or nmcli where iw
# is missing), recorded after the system commands. OFF leaves the report as without it.
set(NT_WIRELESS ON)

# The subscriber's summary: where the line breaks, the measured speeds, what the line
# is good for and what to do, under "Test bol dokončený" and as the report's last
# record of the run. OFF leaves the screens and the report as without it.
set(NT_SUBSCRIBER_SUMMARY ON)
# The stand-ins' certificates are signed by a CA made at their first start.
set(NT_CA_BUNDLE "${NT_SANDBOX_DIR}/ca.pem")
