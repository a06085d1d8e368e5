-- The store of network-test-report: every run of every report ingested, with its
-- hops, throughput runs, failures and verdicts. Plain SQL that SQLite and PostgreSQL
-- both take as it stands (see the README for loading it into PostgreSQL).
-- Flags are 0 or 1. Rates are in Mbit/s, times in ms, losses in percent.

CREATE TABLE IF NOT EXISTS run (
    run_key           CHAR(64) PRIMARY KEY,  -- SHA-256 of the run's text up to its total time
    source_path       TEXT NOT NULL,         -- the file it was first read from
    first_line        INTEGER NOT NULL,
    last_line         INTEGER NOT NULL,
    subscriber_id     TEXT NOT NULL,
    email             TEXT NOT NULL,
    name              TEXT NOT NULL,
    phone             TEXT NOT NULL,
    start_time        TEXT,                  -- as written: 2026-12-16 09:05:03.000120
    total_time        TEXT,                  -- as written: 0:02:31.400000
    complete          SMALLINT NOT NULL,
    public_address    TEXT,
    trace_destination TEXT,
    trace_reached     SMALLINT,
    bytes_in          BIGINT,
    bytes_out         BIGINT,
    discards_in       BIGINT,
    discards_out      BIGINT,
    errors_in         BIGINT,
    errors_out        BIGINT
);

CREATE TABLE IF NOT EXISTS hop (
    run_key      CHAR(64) NOT NULL REFERENCES run (run_key),
    hop_number   INTEGER NOT NULL,
    address      TEXT,                       -- NULL for a silent hop
    silent       SMALLINT NOT NULL,
    sent         INTEGER,
    received     INTEGER,
    loss_percent DOUBLE PRECISION,
    rtt_min_ms   DOUBLE PRECISION,
    rtt_avg_ms   DOUBLE PRECISION,
    rtt_max_ms   DOUBLE PRECISION,
    no_reply     SMALLINT NOT NULL DEFAULT 0, -- 1: no answer to any ping (loss_percent NULL)
    PRIMARY KEY (run_key, hop_number)
);
CREATE INDEX IF NOT EXISTS hop_by_address ON hop (address);

CREATE TABLE IF NOT EXISTS throughput (
    run_key         CHAR(64) NOT NULL REFERENCES run (run_key),
    label           VARCHAR(8) NOT NULL,     -- UP, DOWN, BB UP, BB DOWN
    present         SMALLINT NOT NULL,
    failed          SMALLINT NOT NULL,
    sender_mbps     DOUBLE PRECISION,
    receiver_mbps   DOUBLE PRECISION,
    retransmissions BIGINT,
    failure         TEXT,
    PRIMARY KEY (run_key, label)
);

CREATE TABLE IF NOT EXISTS stage_failure (
    run_key     CHAR(64) NOT NULL REFERENCES run (run_key),
    seq         INTEGER NOT NULL,
    stage       TEXT NOT NULL,
    description TEXT NOT NULL,
    report_line INTEGER NOT NULL,
    PRIMARY KEY (run_key, seq)
);

CREATE TABLE IF NOT EXISTS verdict (
    run_key    CHAR(64) NOT NULL REFERENCES run (run_key),
    seq        INTEGER NOT NULL,
    code       VARCHAR(32) NOT NULL,
    severity   VARCHAR(8) NOT NULL,
    text       TEXT NOT NULL,
    hop_number INTEGER,
    address    TEXT,
    -- loss_from_hop: where the loss starts is between these and hop_number/address
    -- (the last hop without loss before it; NULL when none was measured).
    clean_hop_number INTEGER,
    clean_address    TEXT,
    PRIMARY KEY (run_key, seq)
);
CREATE INDEX IF NOT EXISTS verdict_by_code ON verdict (code, address);
