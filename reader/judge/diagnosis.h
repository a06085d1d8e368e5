#pragma once

// Where the line breaks (where_it_breaks) and what it is good for (the use-case view):
// one judgement for support and for the subscriber's own summary, made of the other
// verdicts and the run's figures. --help and docs/support-tool.md quote every bound.

#include "reader/model/model.h"

namespace nt::reader {

namespace where_bounds {
// The home router's own series (hop 1) against a cabled LAN's, which answers in well
// under 1 ms with next to no jitter: from these the spread starts at home.
inline constexpr double kHomeJitterMs = 10;
inline constexpr double kHomeMedianMs = 20;
// A Wi-Fi signal below this is weak: the minimum that Wi-Fi design guides for voice
// and video ask for (Cisco, Aruba: -67 dBm).
inline constexpr double kWifiSignalDbm = -67;
// Windows gives the signal as a quality in percent, linear from 0 at -100 dBm to 100
// at -50 dBm (wlanSignalQuality of WLAN_ASSOCIATION_ATTRIBUTES): -67 dBm is 66 %.
inline constexpr int kWifiSignalPercent = 66;
// A link rate below this: the radio has fallen back to the robust rates of 802.11a/g
// (6 to 24 Mbit/s), which it keeps only on a weak or disturbed link.
inline constexpr double kWifiLinkMbps = 24;
// Wi-Fi carries about half its link rate as TCP payload at best: a throughput run
// that received this share of the link rate of its direction was held by the Wi-Fi.
inline constexpr double kWifiUsableShare = 0.5;
} // namespace where_bounds

namespace use_case_bands {
// A figure is good below `good`, fair below `fair`, poor from it.
struct Bands {
    double good, fair;
};
// Video calls: Microsoft Teams' network requirements (RTT under 100 ms, loss under
// 1 %, jitter under 30 ms) for good; ITU-T G.114's 150 ms of one-way delay (300 ms
// round trip) for fair; loss and jitter up to three and two times Teams' bound fair.
inline constexpr Bands kCallRttMs{100, 300};
inline constexpr Bands kCallLossPercent{1, 3};
inline constexpr Bands kCallJitterMs{30, 60};
// Online games: this tool's own bands for RTT and jitter; loss as for calls.
inline constexpr Bands kGameRttMs{50, 100};
inline constexpr Bands kGameLossPercent{1, 3};
inline constexpr Bands kGameJitterMs{10, 30};
// Latency added under load, for calls and games: the DSLReports bufferbloat grades,
// A or better good, B fair, C or worse poor (from latency_bands::kFaultMs, where
// latency_under_load is a fault).
inline constexpr Bands kAddedMs{30, 60};
// Streaming, by the received download rate: Netflix's recommendations, 15 Mbit/s for
// Ultra HD (4K) good, 5 Mbit/s for HD fair; below that standard definition at most.
inline constexpr double kStreamGoodMbps = 15, kStreamFairMbps = 5;
} // namespace use_case_bands

// The where_it_breaks verdict and run.diagnosis, made of the verdicts already in
// run.verdicts: so it comes last.
void whereItBreaks(Run &run);

// The use-case view of a run: video calls, online games, streaming.
QList<Diagnosis::UseCase> useCasesOf(const Run &run);

// "12.5 ms": a time as the diagnosis writes it, to the tenth.
QString tenthMs(double v);

} // namespace nt::reader
