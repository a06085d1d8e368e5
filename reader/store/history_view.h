#pragma once

#include "reader/model/model.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace nt::reader {

// One stored run as a subscriber's history lists it.
struct HistoryRun {
    std::int64_t id = 0;
    QString key, startTime, subscriberId, email, name, phone, publicAddress;
    std::optional<double> downMbps, upMbps;       // received, DOWN and UP
    QString downServer, upServer;                 // as the output named it; empty: unknown
    std::optional<double> downAddedMs, upAddedMs; // latency under load
    int lossHop = 0;                              // where loss starts (loss_from_hop); 0: none
    QString lossAddress;
    QString accessAddress;   // hop 2 as the store keeps it (run.access_address); empty: none
    QList<Verdict> verdicts; // code, severity and text, as stored
};

// One subscriber's runs, oldest first.
struct SubscriberHistory {
    QString key; // the lower-cased e-mail, else "#" and the subscriber ID
    QList<HistoryRun> runs;
};

} // namespace nt::reader
