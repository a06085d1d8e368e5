# Deployment file for a provider's build. Copy it, fill in the values and build with
#   cmake -S . -B build -DNT_DEPLOYMENT=/path/to/provider.cmake
# Keep the filled-in copy out of version control: it holds the mail password.
# A Windows build stops at configure time unless NT_CARRIED_DIR below holds
# Fping.exe, iperf3.exe and cygwin1.dll.

# Destination of the route trace.
set(NT_DESTINATION_IP "8.8.8.8")
# HTTPS address-echo service; its path is /json and it answers with a JSON
# object whose member "ip" holds the caller's public address.
set(NT_IP_LOOKUP_URL "https://address-echo.example/json")
# Public iperf3 test server (UP and DOWN) and backbone server (BB UP, BB DOWN).
set(NT_IPERF_SERVER "192.0.2.10")
set(NT_IPERF_SERVER_BB "10.0.0.10")
# The ports both iperf3 servers listen on (one iperf3 server process per port; each
# runs one test at a time). A run the server refuses as busy tries the next port;
# once every port was busy it waits a few seconds and tries again, for at most 60 s,
# and the report records each busy refusal. The default is iperf3's own port 5201
# alone, e.g. set(NT_IPERF_PORTS 5201 5202 5203) for three.
set(NT_IPERF_PORTS 5201)
# OFF: a busy refusal fails the run at once, as any other failure does, and the
# report holds no busy records.
set(NT_IPERF_BUSY_RETRY ON)
# SMTP server taking the report e-mail over implicit TLS, and its port.
set(NT_SMTP_SERVER "smtp.provider.example")
set(NT_SMTP_PORT 465)
set(NT_SMTP_USER "network-test@provider.example")
# Supply the real password here, in your private copy only.
set(NT_SMTP_PASSWORD "")
set(NT_EMAIL_FROM "network-test@provider.example")
set(NT_EMAIL_TO "support@provider.example")
set(NT_SUPPORT_PHONE "0800 123 456")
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
# CA bundle for the lookup and the mail server; empty means the system's trust store.
set(NT_CA_BUNDLE "")
# The provider's logo (PNG, shown at 170 x 60) and the folder holding the carried
# Windows programs Fping.exe, iperf3.exe and cygwin1.dll (required for a Windows build).
set(NT_LOGO "${CMAKE_SOURCE_DIR}/assets/Kelmorav-logo.png")
set(NT_CARRIED_DIR "")
